#!/usr/bin/env bash
# A private wine set-up for the Windows checks: an Xvfb display, an own wine prefix and one
# persistent wineserver for the whole run.
#   wine_env.sh start STATE_DIR     start Xvfb and the wineserver (prefix made on first use)
#   wine_env.sh run STATE_DIR CMD…  run a command inside that set-up (CMD may be a .exe)
#   wine_env.sh stop STATE_DIR      stop what start started
set -euo pipefail
action=$1 state=$2
shift 2
wine_dir=/usr/lib/wine
export PATH="$wine_dir:$PATH" WINEPREFIX="$state/wineprefix" WINEDEBUG=-all
# No Mono or Gecko installers (nothing can be downloaded), and no desktop integration.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="

case $action in
start)
  mkdir -p "$state"
  "$0" stop "$state" 2>/dev/null || true
  display=""
  for n in $(seq 70 199); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
  done
  [ -n "$display" ] || { echo "no free X display" >&2; exit 1; }
  # Larger than the largest window the checks make, so none is clamped to the screen. The time
  # limit ends it even when the run is cut short before "stop".
  setsid timeout 1800 Xvfb ":$display" -screen 0 3840x2160x24 -nolisten tcp >"$state/xvfb.log" 2>&1 &
  echo $! >"$state/xvfb.pid"
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
  [ -e "/tmp/.X11-unix/X$display" ] || { echo "Xvfb did not start" >&2; cat "$state/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$display"
  echo "$DISPLAY" >"$state/display"
  [ -f "$WINEPREFIX/.ready" ] || rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  # One server for the whole run, started before any wine process so that they all share it; it
  # goes away by itself a minute after its last client. Its output must not hold CTest's pipes.
  wineserver -p60 </dev/null >"$state/wineserver.log" 2>&1
  if [ ! -f "$WINEPREFIX/.ready" ]; then
    wine64 wineboot -i </dev/null >"$state/wineboot.log" 2>&1
    # Without a window manager, managed windows make every close wait for one.
    wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f </dev/null >/dev/null 2>&1
    touch "$WINEPREFIX/.ready"
  fi
  # The prefix's own services start with the first wine process and stay until the server goes. Started here,
  # they hold this log, not the output of the first check: CTest waits for every process that holds a test's
  # output, which made the first check of each run take a minute more.
  wine64 wineboot </dev/null >>"$state/wineboot.log" 2>&1
  ;;
run)
  DISPLAY=$(cat "$state/display")
  export DISPLAY
  if [[ $1 == *.exe ]]; then exec wine64 "$@"; fi
  exec "$@"
  ;;
stop)
  wineserver -k 2>/dev/null || true
  if [ -f "$state/xvfb.pid" ]; then
    pid=$(cat "$state/xvfb.pid")
    kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true
    rm -f "$state/xvfb.pid"
  fi
  ;;
*)
  echo "usage: $0 start|run|stop STATE_DIR [CMD…]" >&2
  exit 2
  ;;
esac
