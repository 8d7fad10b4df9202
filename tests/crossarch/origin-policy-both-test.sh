#!/usr/bin/env bash
# Both libraries on 64-bit Windows read the one machine policy that group
# policy writes (the 64-bit view): an origin it adds is served by the 64-bit
# library and by the 32-bit one in the same prefix, and refused by both once
# the value is gone. The prefix is left as it was found.
# Usage: origin-policy-both-test.sh X64_BUILD_DIR I686_BUILD_DIR
set -uo pipefail
x64=$1 x86=$2
here=$(cd "$(dirname "$0")" && pwd)
wine_run="$here/../../scripts/wine-run.sh"
key='HKLM\SOFTWARE\Policies\Palomir\Plugin'
origin=https://crossarch-policy.test
status=0
win() { local path=${1//\//\\}; printf 'Z:%s' "$path"; }
reg() { "$wine_run" "$x64" reg "$@" /reg:64 >/dev/null 2>&1; }
answer() {
  local host=$1 library=$2
  "$wine_run" "$x64" "$host/bin/nphost.exe" --origin "$origin" \
    "$(win "$library/bin/npPalomirFirefoxPlugin.dll")" GetMachineID | tr -d '\r'
}
expect() {
  local what=$1 pattern=$2 got
  for tree in "$x64" "$x86"; do
    got=$(answer "$tree" "$tree")
    if [[ ! "$got" =~ $pattern ]]; then
      echo "FAIL: $what, the library of $tree answered: $got"
      status=1
    fi
  done
}
trap 'reg delete "HKLM\SOFTWARE\Policies\Palomir" /f' EXIT

reg add "$key" /v AllowedOrigins /t REG_MULTI_SZ /d "https://other.test\\0$origin" /f ||
  { echo "FAIL: the policy could not be written"; exit 1; }
expect "with the policy" '"status": 0, "description": "success"'
reg delete 'HKLM\SOFTWARE\Policies\Palomir' /f
expect "without it" '^\{"result": "", "status": 1510, '
[ $status -eq 0 ] && echo PASS
exit $status
