#!/usr/bin/env bash
# Configure refuses a malformed PALOMIR_ALLOWED_ORIGINS and says why: every
# class through the check alone (cmake -P), then the project's own configure.
# Usage: allowed-origins-config-test.sh SOURCE_DIR ARCH
set -uo pipefail
source_dir=$1
arch=$2
define=ORIGINS
check=$source_dir/cmake/check-allowed-origins.cmake
source "$source_dir/tests/buildlists/list-config-checks.sh"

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
expect_refused "${refused[@]}"

accepted=(
  'https://palomir.test;https://*.palomir.test'
  'https://vendor.example'
  'https://a-1.example:8443;https://*.b.example:1;https://x:65535'
)
expect_accepted "${accepted[@]}"

expect_configure_refuses "$source_dir" "$arch" \
  "PALOMIR_ALLOWED_ORIGINS=https://vendor.example;https://*.vendor.example/x" \
  'https://*.vendor.example/x" is refused: a path' "a path in its list"
report
