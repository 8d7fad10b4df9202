#!/usr/bin/env bash
# Creates the build tree's Wine prefix once; tests must not create it on the way.
# Usage: make-wineprefix.sh BUILD_DIR [win32|win64]  (win32 by default)
# With 64-bit Wine installed a new prefix is 64-bit unless told otherwise, so the
# kind is always given and then checked.
set -euo pipefail
build=$1
arch=${2:-win32}
here=$(dirname "$0")
source "$here/say-why.sh"
source "$here/wine-env.sh"
case "$arch" in
  win32 | win64) ;;
  *) step "no such prefix kind: $arch"; exit 3 ;;
esac
wine_env "$build" "$arch"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  step "Wine could not make the $arch prefix $WINEPREFIX"
  log=$build/wineprefix.log
  wineboot -i >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
  wineserver -w
fi
grep -q "^#arch=$arch" "$WINEPREFIX/system.reg" || {
  step "$WINEPREFIX is not a $arch prefix: remove it to have it made again"
  exit 1
}
touch "$build/wineprefix.stamp"
