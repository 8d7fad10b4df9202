#!/usr/bin/env bash
# Creates the build tree's Wine prefix once; tests must not create it on the way.
# Usage: make-wineprefix.sh BUILD_DIR [win32|win64]  (win32 by default)
# With 64-bit Wine installed a new prefix is 64-bit unless told otherwise, so the
# kind is always given and then checked.
set -euo pipefail
build=$1
arch=${2:-win32}
case "$arch" in win32 | win64) ;; *) echo "no such prefix kind: $arch" >&2; exit 3 ;; esac
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEARCH=$arch
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
grep -q "^#arch=$arch" "$WINEPREFIX/system.reg" || {
  echo "$WINEPREFIX is not a $arch prefix: remove it to have it made again" >&2
  exit 1
}
touch "$build/wineprefix.stamp"
