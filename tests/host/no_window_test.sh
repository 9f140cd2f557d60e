#!/usr/bin/env bash
# Without a display the host cannot create its window: it must end with exit code 1, after asking
# for the DPI and before starting the engine. Runs inside wine_env.sh, with DISPLAY taken away.
# usage: no_window_test.sh HOST_EXE
set -u
log=$(mktemp)
trap 'rm -f "$log"' EXIT
winlog="Z:$(printf '%s' "$log" | tr / '\\')"
env -u DISPLAY QALMORA_ENGINE_LOG="$winlog" QALMORA_ENGINE_SCRIPT=close wine64 "$1"
rc=$?
echo "exit code $rc"
cat "$log"
[ "$rc" -eq 1 ] || exit 1
grep -q '^get_dpi' "$log" || exit 1
! grep -q '^engine_create' "$log"
