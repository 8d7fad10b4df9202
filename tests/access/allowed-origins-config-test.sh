#!/usr/bin/env bash
# Configure refuses a malformed PALOMIR_ALLOWED_ORIGINS and says why: every
# class through the check alone (cmake -P), then the project's own configure.
# Usage: allowed-origins-config-test.sh SOURCE_DIR ARCH
set -uo pipefail
source_dir=$1
arch=$2
check=$source_dir/cmake/check-allowed-origins.cmake
failures=0

# CMake wraps its messages: compare with the lines joined.
says() {
  tr '\n' ' ' <<<"$1" | tr -s ' ' | grep -qF -- "$2"
}

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# list|reason: the list is refused, naming the reason.
refused=(
  '|is empty'
  'https://palomir.test;;https://x.test|an empty entry'
  'http://palomir.test|not https://'
  'https://palomir.test;ftp://x.test|not https://'
  '*|a bare *'
  'https://*|a bare *'
  'https://a.*.palomir.test|a wildcard anywhere but the first label'
  'https://*palomir.test|a wildcard anywhere but the first label'
  'https://palomir.test/path|a path'
  'https://palomir.test?q|a path'
  'https://user@palomir.test|a user'
  'https://Palomir.test|upper case in the host'
  'https://palomir.test:0|a port out of 1-65535'
  'https://palomir.test:65536|a port out of 1-65535'
  'https://palomir.test:123456|a port out of 1-65535'
  'https://palomir.test:x|a port out of 1-65535'
  'https://palomir.test:08443|a port with a leading zero'
  'https://palomir.test:443|the default port 443'
  'https://palomir.test.|a trailing dot'
  'https://a..palomir.test|an empty label'
  'https://.x|an empty label'
  'https://*..x|an empty label'
  'https://palomir_test|a character other than'
  'https://"x".test|a character other than'
  'https://|no host'
)
for line in "${refused[@]}"; do
  list=${line%|*}
  reason=${line##*|}
  if output=$(cmake "-DORIGINS=$list" -P "$check" 2>&1); then
    fail "\"$list\" was accepted"
  elif ! says "$output" "$reason"; then
    fail "\"$list\" was refused without \"$reason\": $output"
  fi
done

accepted=(
  'https://palomir.test;https://*.palomir.test'
  'https://vendor.example'
  'https://a-1.example:8443;https://*.b.example:1;https://x:65535'
)
for list in "${accepted[@]}"; do
  cmake "-DORIGINS=$list" -P "$check" >/dev/null 2>&1 ||
    fail "\"$list\" was refused"
done

# The project's configure stops at a bad list, before anything is built.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if output=$(cmake -S "$source_dir" -B "$scratch/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw.cmake" \
  -DPALOMIR_ARCH="$arch" -DPALOMIR_THREADS=win32 -DPALOMIR_PRODUCT_ONLY=ON \
  "-DPALOMIR_ALLOWED_ORIGINS=https://vendor.example;https://*.vendor.example/x" \
  2>&1); then
  fail "the project configured with a path in its list"
elif ! says "$output" 'https://*.vendor.example/x" is refused: a path'; then
  fail "the project's configure did not say why: $output"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "every malformed list refused with its reason"
