#!/usr/bin/env bash
# The extension IDs reach every sub-build intact (the list's ';' included):
# the product's, which builds the host program, and, in the i686 tree, the
# 64-bit tree's and its product's, handed over by each sub-build's initial
# cache.
# Usage: extension-ids-transport-test.sh BUILD_DIR
set -uo pipefail
build=$1
reference=$build/nativehost/BuiltCallers.cpp
status=0
grep -q '^const char \*const kEntries\[\] = {"' "$reference" || {
  echo "FAIL: no list in $reference"
  exit 1
}
for generated in "$build/product/nativehost/BuiltCallers.cpp" \
  "$build/x64/nativehost/BuiltCallers.cpp" \
  "$build/x64/product/nativehost/BuiltCallers.cpp"; do
  case $generated in
  */x64/*) [ -d "$build/x64" ] || continue ;;
  esac
  if ! cmp -s "$reference" "$generated"; then
    echo "FAIL: $generated differs from $reference:"
    diff "$reference" "$generated"
    status=1
  fi
done
list=$(sed -n 's/^PALOMIR_EXTENSION_IDS:STRING=//p' "$build/CMakeCache.txt")
for initial in "$build"/plugin/*-prefix/tmp/*-cache-*.cmake \
  "$build"/x64_tree-prefix/tmp/*-cache-*.cmake; do
  [ -e "$initial" ] || continue
  if ! grep -qF "set(PALOMIR_EXTENSION_IDS \"$list\" CACHE" "$initial"; then
    echo "FAIL: $initial does not hand over \"$list\""
    status=1
  fi
done
[ $status -eq 0 ] && grep kEntries "$reference" | head -1
exit $status
