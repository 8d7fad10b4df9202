#!/usr/bin/env bash
# Configure refuses a malformed PALOMIR_EXTENSION_IDS and says why: every
# class through the check alone (cmake -P), then the project's own configure.
# Usage: extension-ids-config-test.sh SOURCE_DIR ARCH
set -uo pipefail
source_dir=$1
arch=$2
check=$source_dir/cmake/check-extension-ids.cmake
failures=0

# CMake wraps its messages: compare with the lines joined.
says() { tr '\n' ' ' <<<"$1" | tr -s ' ' | grep -qF -- "$2"; }
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

chromium=pdkflckjknakbpcbfegelioffgmblbig
# list|reason: the list is refused, naming the reason.
refused=(
  '|is empty'
  "$chromium;;extension@palomir.test|an empty entry"
  'abcdefghijklmnop|32 letters a-p'
  "${chromium}a|32 letters a-p"
  'PDKFLCKJKNAKBPCBFEGELIOFFGMBLBIG|32 letters a-p'
  'qrstuvwxyzqrstuvwxyzqrstuvwxyzqr|32 letters a-p'
  'chrome-extension://pdkflckjknakbpcbfegelioffgmblbig/|neither a Chromium'
  'extension|neither a Chromium'
  'ex tension@palomir.test|NAME@DOMAIN of letters'
  'extension@|NAME@DOMAIN of letters'
  'a"b@palomir.test|NAME@DOMAIN of letters'
  '{12345678-1234-1234-1234-1234567890}|a {uuid}'
  '{12345678-1234-1234-1234-123456789abg}|a {uuid}'
)
for line in "${refused[@]}"; do
  list=${line%|*}
  reason=${line##*|}
  if output=$(cmake "-DIDS=$list" -P "$check" 2>&1); then
    fail "\"$list\" was accepted"
  elif ! says "$output" "$reason"; then
    fail "\"$list\" was refused without \"$reason\": $output"
  fi
done

accepted=(
  "$chromium;extension@palomir.test"
  'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'
  '{12345678-1234-1234-1234-123456789abc};x.y+z@vendor.example'
)
for list in "${accepted[@]}"; do
  cmake "-DIDS=$list" -P "$check" >/dev/null 2>&1 || fail "\"$list\" was refused"
done

# The project's configure stops at a bad list, before anything is built.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if output=$(cmake -S "$source_dir" -B "$scratch/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw.cmake" \
  -DPALOMIR_ARCH="$arch" -DPALOMIR_THREADS=win32 -DPALOMIR_PRODUCT_ONLY=ON \
  "-DPALOMIR_EXTENSION_IDS=$chromium;chrome-extension://$chromium/" 2>&1); then
  fail "the project configured with a caller's argument for an ID"
elif ! says "$output" "\"chrome-extension://$chromium/\" is refused"; then
  fail "the project's configure did not say why: $output"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "every malformed list refused with its reason"
