#!/usr/bin/env bash
# The vendor's command on the fixtures.
#   verdicts  checkprogram.exe in the tests' prefix (whose test root it
#             trusts): what starts, and until when, and the rule that
#             refuses each of the others, with the exit status.
#   script    scripts/check-program.sh runs it in a prefix of its own, which
#             does not trust the tests' root.
# Usage: check-program-test.sh MODE BUILD_DIR
set -euo pipefail
mode=$1 build=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
fixtures=$build/fixtures
fail() { echo "FAIL: $*" >&2; exit 1; }
win() { local path=${1//\//\\}; printf 'Z:%s' "$path"; }

# expect STATUS TEXT COMMAND...: the command's output names TEXT and it exits
# STATUS.
expect() {
  local status=$1 text=$2 out got=0
  shift 2
  "$@" >"$build/check-program-$mode.out" 2>&1 || got=$?
  out=$(tr -d '\r' <"$build/check-program-$mode.out")
  echo "$out"
  grep -qF -- "$text" <<<"$out" || fail "no \"$text\" in: $out"
  [ "$got" = "$status" ] || fail "exit status $got, not $status: $out"
}

checkprogram() {
  local status=0
  "$root/scripts/wine-run.sh" "$build" "$build/bin/checkprogram.exe" "$@" || status=$?
  return "$status"
}

verdicts() {
  expect 0 "starts: signed by Palomir Ltd., time-stamped (RFC 3161) at 2015-06-01 00:00:00 UTC: it keeps starting after its certificate expires (2016-01-01 00:00:00 UTC)" \
    checkprogram "$(win "$fixtures/corpus/starts/rfc3161-during-validity.exe")"
  expect 0 "starts: signed by Palomir Ltd., time-stamped (Authenticode countersignature) at 2015-06-01" \
    checkprogram "$(win "$fixtures/corpus/starts/legacy-during-validity.exe")"
  expect 0 "starts: signed by Palomir Ltd., not time-stamped: it stops starting when its certificate expires (" \
    checkprogram "$(win "$fixtures/signed/good.exe")"
  expect 1 "refused: the signature: its signer's certificate chain was not valid at the time that counts" \
    checkprogram "$(win "$fixtures/signed/expired.exe")"
  expect 1 "refused: the nested signature in the signature: its signer is not Palomir Ltd." \
    checkprogram "$(win "$fixtures/corpus/refused/stranger-nested-signature.exe")"
  expect 1 "refused: the time stamp (RFC 3161) of the signature: its authority lacks the time-stamping usage" \
    checkprogram "$(win "$fixtures/corpus/refused/authority-without-time-stamping-usage.exe")"
  expect 1 "refused: it carries no embedded signature" \
    checkprogram "$(win "$fixtures/unsigned.exe")"
  expect 1 "refused: the signature: Windows (WinVerifyTrust) refuses it" \
    checkprogram "$(win "$fixtures/signed/changed-after-signing.exe")"
  expect 1 "refused: a .bat or .cmd name" checkprogram "$(win "$fixtures/batch/program.bat")"
  expect 1 "refused: the path names no file on a local drive" \
    checkprogram '\\palomir-server\fixtures\signed\good.exe'
  expect 1 "refused: the certificate table holds more than its one signature" \
    checkprogram "$(win "$fixtures/table/appended.exe")"
  # One refused file among several makes the status 1; every file is judged.
  expect 1 "other.exe: refused: the signature: its signer is not Palomir Ltd." \
    checkprogram "$(win "$fixtures/signed/good.exe")" "$(win "$fixtures/signed/other.exe")"
  echo PASS
}

script() {
  # The tests' root is trusted only in the tests' prefix: not in the
  # command's own.
  expect 1 "refused: the signature: its signer does not chain to a trusted root" \
    env BUILD_DIR="$build" bash "$root/scripts/check-program.sh" "$fixtures/signed/good.exe"
  expect 1 "no such file" env BUILD_DIR="$build" bash "$root/scripts/check-program.sh" "$fixtures/missing.exe"
  echo PASS
}

case "$mode" in
  verdicts) verdicts ;;
  script) script ;;
  *) fail "no such mode: $mode" ;;
esac
