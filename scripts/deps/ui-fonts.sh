#!/usr/bin/env bash
# Poppins has no Debian package: its OFL font files come from the npm registry (the package ships plain TTF, which
# every platform's font engine reads) into a cache outside the repository, where the build bundles them from.
# Idempotent: a cache that already holds the files is left alone.
set -euo pipefail
version=0.4.1
cache=${QALMORA_FONT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qalmora/fonts}
dest=$cache/poppins-$version
weights=(400Regular 500Medium 600SemiBold 700Bold)
have=1
for w in "${weights[@]}"; do [ -f "$dest/Poppins_$w.ttf" ] || have=0; done
[ "$have" -eq 1 ] && exit 0
command -v npm >/dev/null || { echo "ui-fonts: npm is missing (nodejs in scripts/deps/ui.txt)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "@expo-google-fonts/poppins@$version" >/dev/null)
tar -xzf "$work"/expo-google-fonts-poppins-$version.tgz -C "$work"
mkdir -p "$dest"
for w in "${weights[@]}"; do cp "$work/package/$w/Poppins_$w.ttf" "$dest/"; done
cp "$work/package/LICENSE_FONT" "$dest/OFL.txt"
echo "ui-fonts: Poppins $version in $dest"
