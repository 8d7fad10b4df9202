#!/usr/bin/env bash
# A list the vendor builds in (the allowed origins, the extension IDs) reaches
# every sub-build intact (the list's ';' included): the product's and, in the
# i686 tree, the 64-bit tree's and its product's, handed over by each
# sub-build's initial cache.
# Usage: built-list-transport-test.sh BUILD_DIR VARIABLE FILE
#   VARIABLE  the list's cache variable (PALOMIR_ALLOWED_ORIGINS)
#   FILE      the source generated from it, within a tree
#             (access/BuiltOrigins.cpp)
set -uo pipefail
build=$1
variable=$2
file=$3
reference=$build/$file
status=0
grep -q '^const char \*const kEntries\[\] = {"' "$reference" || {
  echo "FAIL: no list in $reference"
  exit 1
}
for generated in "$build/product/$file" "$build/x64/$file" \
  "$build/x64/product/$file"; do
  case $generated in
  */x64/*) [ -d "$build/x64" ] || continue ;;
  esac
  if ! cmp -s "$reference" "$generated"; then
    echo "FAIL: $generated differs from $reference:"
    diff "$reference" "$generated"
    status=1
  fi
done
# Handed over, not defaulted: each sub-build's initial cache names the list.
list=$(sed -n "s/^$variable:STRING=//p" "$build/CMakeCache.txt")
for initial in "$build"/plugin/*-prefix/tmp/*-cache-*.cmake \
  "$build"/x64_tree-prefix/tmp/*-cache-*.cmake; do
  [ -e "$initial" ] || continue
  if ! grep -qF "set($variable \"$list\" CACHE" "$initial"; then
    echo "FAIL: $initial does not hand over \"$list\""
    status=1
  fi
done
[ $status -eq 0 ] && grep kEntries "$reference" | head -1
exit $status
