#!/usr/bin/env bash
# For the vendor: says of each program file whether the plug-in would start it
# now, and if not, which rule refuses it; of one that starts, whether it keeps
# starting once its certificate expires (one without a time stamp stops that
# day: re-sign it, with a time stamp, before then). It runs the plug-in's own
# checks (checkprogram.exe, built beside the test browser) under Wine, in a
# prefix of its own (BUILD_DIR/program-check/wineprefix, made on first use)
# that trusts the roots Wine takes from this machine and not the tests' roots.
# On Windows, run BUILD_DIR/bin/checkprogram.exe FILE... itself.
# Usage: check-program.sh FILE...   (BUILD_DIR: the build tree, build/ by default)
# Exit status: 0 when every file would start, 1 when one would not.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/say-why.sh"
build=${BUILD_DIR:-$root/build}
tool=$build/bin/checkprogram.exe
[ $# -gt 0 ] || { step "usage: check-program.sh FILE..."; exit 2; }
[ -f "$tool" ] || { step "no $tool: scripts/build.sh builds it"; exit 1; }
files=()
for file in "$@"; do
  [ -f "$file" ] || { step "no such file: $file"; exit 1; }
  # Wine shows the Linux file system as drive Z:.
  files+=("Z:$(realpath "$file" | tr / '\\')")
done
# A 64-bit tree's command (x64, machine 0x8664) needs a 64-bit prefix.
pe=$(od -An -tu4 -j60 -N4 "$tool" | tr -d ' ')
arch=win32
[ "$(od -An -tx2 -j$((pe + 4)) -N2 "$tool" | tr -d ' ')" != 8664 ] || arch=win64
prefix=$build/program-check
step "making the prefix of its own, $prefix/wineprefix"
mkdir -p "$prefix"
[ -f "$prefix/wineprefix/system.reg" ] || bash "$root/scripts/make-wineprefix.sh" "$prefix" "$arch" >/dev/null
step "checking"
status=0
"$root/scripts/wine-run.sh" "$prefix" "$tool" "${files[@]}" || status=$?
[ "$status" != 1 ] || step "a program would not start (see above)"
exit "$status"
