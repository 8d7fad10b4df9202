#!/usr/bin/env bash
# Installs what is missing, configures and builds everything. The build tree is
# build/ unless BUILD_DIR names another; it builds the 64-bit library and its
# tests in a tree of its own inside it (x64/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/say-why.sh"
source "$root/scripts/wine-env.sh"
# The build runs Wine (the tests' prefix, the fixtures): through the scripts
# that set Wine's variables, and with none of the caller's.
wine_env_clear
build=${BUILD_DIR:-$root/build}
toolchain=$root/cmake/mingw.cmake
bash "$root/scripts/install-deps.sh"
# A tree configured with another toolchain file is configured afresh: CMake
# keeps the first one it was given.
fresh=()
if [ -f "$build/CMakeCache.txt" ] &&
  ! grep -qx "CMAKE_TOOLCHAIN_FILE:[A-Z]*=$toolchain" "$build/CMakeCache.txt"; then
  fresh=(--fresh)
  # So is the 64-bit tree that it drives, which it configures once.
  rm -rf "$build/x64/CMakeCache.txt" "$build/x64_tree-prefix"
fi
cmake "${fresh[@]}" -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)"
