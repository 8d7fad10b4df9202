#!/usr/bin/env bash
# Command 2: builds and runs every test, for both libraries: the i686 tree's
# (build/, a 32-bit prefix) and then the x86_64 tree's (build/x64/, a 64-bit
# prefix). Extra arguments go to ctest in each tree; fails when either fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
trees=("$build" "$build/x64")
bash "$root/scripts/build.sh"
for tree in "${trees[@]}"; do bash "$root/scripts/wine-session.sh" "$tree" start; done
trap 'for tree in "${trees[@]}"; do bash "$root/scripts/wine-session.sh" "$tree" stop; done' EXIT
status=0
for tree in "${trees[@]}"; do
  echo "== tests of $tree"
  (cd "$tree" && ctest --output-on-failure -j "$(nproc)" "$@") || status=1
done
exit $status
