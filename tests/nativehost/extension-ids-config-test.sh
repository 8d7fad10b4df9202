#!/usr/bin/env bash
# Configure refuses a malformed PALOMIR_EXTENSION_IDS and says why: every
# class through the check alone (cmake -P), then the project's own configure.
# Usage: extension-ids-config-test.sh SOURCE_DIR ARCH
set -uo pipefail
source_dir=$1
arch=$2
define=IDS
check=$source_dir/cmake/check-extension-ids.cmake
source "$source_dir/tests/buildlists/list-config-checks.sh"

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
expect_refused "${refused[@]}"

accepted=(
  "$chromium;extension@palomir.test"
  'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'
  '{12345678-1234-1234-1234-123456789abc};x.y+z@vendor.example'
)
expect_accepted "${accepted[@]}"

expect_configure_refuses "$source_dir" "$arch" \
  "PALOMIR_EXTENSION_IDS=$chromium;chrome-extension://$chromium/" \
  "\"chrome-extension://$chromium/\" is refused" \
  "a caller's argument for an ID"
report
