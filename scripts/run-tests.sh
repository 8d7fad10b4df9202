#!/usr/bin/env bash
# Command 2: builds and runs every test, for both libraries: the i686 tree's
# (build/, a 32-bit prefix) and then the x86_64 tree's (build/x64/, a 64-bit
# prefix). Extra arguments go to ctest in each tree; fails when either fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/say-why.sh"
source "$root/scripts/wine-env.sh"
# Each Wine step sets its own variables; none of the caller's reaches the tests.
wine_env_clear
build=${BUILD_DIR:-$root/build}
trees=("$build" "$build/x64")
step "the build failed"
bash "$root/scripts/build.sh"
# Every session started is stopped again, on every way out.
cleanup() { for tree in "${trees[@]}"; do bash "$root/scripts/wine-session.sh" "$tree" stop; done; }
for tree in "${trees[@]}"; do
  step "Wine's session for $tree did not start"
  bash "$root/scripts/wine-session.sh" "$tree" start
done
failed=()
for tree in "${trees[@]}"; do
  echo "== tests of $tree"
  (cd "$tree" && ctest --output-on-failure -j "$(nproc)" "$@") || failed+=("$tree")
done
if [ ${#failed[@]} != 0 ]; then
  step "tests failed in ${failed[*]}"
  exit 1
fi
