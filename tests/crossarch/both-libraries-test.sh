#!/usr/bin/env bash
# The 64-bit and the 32-bit library on one machine, each in a test browser of
# its own kind, both in the 64-bit prefix of the x86_64 tree (which runs 32-bit
# programs too):
#   machine-id       GetMachineID answers one identifier from both, the same
#                    as the 32-bit library's in the i686 tree's 32-bit prefix.
#   execute-process  ExecuteProcess answers alike for every fixture of both
#                    trees (64-bit and 32-bit signed programs, refusals), and
#                    what one starts the other starts; the corpus of
#                    signatures judged over time and whole answers as its
#                    folder says (corpus/starts, corpus/refused).
# Usage: both-libraries-test.sh MODE X64_BUILD_DIR I686_BUILD_DIR
set -euo pipefail
mode=$1 x64=$2 x86=$3
here=$(cd "$(dirname "$0")" && pwd)
wine_run="$here/../../scripts/wine-run.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
# Wine maps the root of the Linux file system to drive Z:.
win() { local path=${1//\//\\}; printf 'Z:%s' "$path"; }

# The two browsers: "64" is the 64-bit host with the 64-bit library, "32" the
# 32-bit host with the 32-bit library; both in the 64-bit prefix.
host() {
  case "$1" in
    64) echo "$x64/bin/nphost.exe" ;;
    32) echo "$x86/bin/nphost.exe" ;;
  esac
}
library() {
  case "$1" in
    64) win "$x64/bin/npPalomirFirefoxPlugin.dll" ;;
    32) win "$x86/bin/npPalomirFirefoxPlugin.dll" ;;
  esac
}
# call KIND PREFIX_BUILD_DIR METHOD [ARG...]: the answer, CR removed; the exit
# status of nphost is kept. Under load, Wine's 64-bit prefix now and then
# fails to start a program at all (start.exe: "ShellExecuteEx failed:
# Internal error"); nothing of it ran, so it is started again.
call() {
  local kind=$1 prefix=$2 answer status attempt
  shift 2
  for attempt in 1 2 3 4 5; do
    answer=$(
      "$wine_run" "$prefix" "$(host "$kind")" "$(library "$kind")" "$@" | tr -d '\r'
      exit "${PIPESTATUS[0]}"
    ) && status=0 || status=$?
    [[ "$answer" == *"ShellExecuteEx failed: Internal error"* ]] || break
    echo "Wine could not start nphost (attempt $attempt); starting it again" >&2
  done
  printf '%s\n' "$answer"
  return "$status"
}
for kind in 64 32; do
  [ -f "$(host $kind)" ] || fail "no $kind-bit test browser at $(host $kind)"
done

machine_id() {
  local id64 id32 id32alone
  id64=$(call 64 "$x64" GetMachineID) || fail "64-bit GetMachineID: $id64"
  id32=$(call 32 "$x64" GetMachineID) || fail "32-bit GetMachineID in the 64-bit prefix: $id32"
  id32alone=$(call 32 "$x86" GetMachineID) || fail "32-bit GetMachineID in the 32-bit prefix: $id32alone"
  echo "64-bit library, 64-bit prefix:  $id64"
  echo "32-bit library, 64-bit prefix:  $id32"
  echo "32-bit library, 32-bit prefix:  $id32alone"
  [[ "$id64" =~ ^\{\"result\":\ \"[A-Z0-9+/]{86}\",\ \"status\":\ 0,\ \"description\":\ \"success\"\}$ ]] ||
    fail "the 64-bit library answered no identifier"
  [ "$id32" = "$id64" ] || fail "the two libraries answer different identifiers"
  [ "$id32alone" = "$id64" ] || fail "the 32-bit prefix answers another identifier"
  echo PASS
}

# Every file of a fixture folder that a page might name: the signed and
# unsigned programs and libraries, not certificates, headers or stamps.
corpus() {
  find "$1" -type f ! -path '*/include/*' ! -name '*.stamp' ! -name '*.der' \
    ! -path '*.work.*' | LC_ALL=C sort
}

started_answer='{"result": "TRUE", "status": 0, "description": "success"}'
refused_answer='{"result": "FALSE", "status": 9999, "description": "unknown error"}'

execute_process() {
  local scratch="$x64/both-libraries"
  rm -rf "$scratch"
  mkdir -p "$scratch"
  # The 32-bit tree's programs are signed under its own test root: trusted
  # here too, so that its programs are genuine in this prefix as well.
  "$wine_run" "$x64" "$x64/bin/addtestroot.exe" "$(win "$x86/fixtures/root.der")" ||
    fail "cannot trust the 32-bit tree's test root"

  local started=0 refused=0 n=0 file kind answer record
  local -A answers
  while IFS= read -r file; do
    n=$((n + 1))
    for kind in 64 32; do
      record="$scratch/record-$n-$kind.txt"
      answer=$(PALOMIR_RECORD_FILE="$(win "$record")" \
        call "$kind" "$x64" ExecuteProcess "$(win "$file")" "from the $kind-bit library") ||
        fail "$kind-bit nphost failed on $file: $answer"
      answers[$kind]=$answer
      if [ "$answer" = "$started_answer" ]; then
        # Every program the fixtures sign is the recording program.
        for _ in $(seq 1 60); do [ -s "$record" ] && break; sleep 0.25; done
        grep -qF "from the $kind-bit library" "$record" ||
          fail "the $kind-bit library answered TRUE for $file but nothing recorded its start"
      fi
    done
    printf '%-5s %s\n' "$(sed -n 's/.*"result": "\([A-Z]*\)".*/\1/p' <<<"${answers[64]}")" "${file#"$(dirname "$x64")"/}"
    [ "${answers[64]}" = "${answers[32]}" ] ||
      fail "$file: the 64-bit library answered ${answers[64]}, the 32-bit one ${answers[32]}"
    case "$file" in
      */corpus/starts/*) [ "${answers[64]}" = "$started_answer" ] || fail "$file must start: ${answers[64]}" ;;
      */corpus/refused/*) [ "${answers[64]}" = "$refused_answer" ] || fail "$file must be refused: ${answers[64]}" ;;
    esac
    case "${answers[64]}" in
      *'"TRUE"'*) started=$((started + 1)) && echo "$file" >>"$scratch/started" ;;
      *) refused=$((refused + 1)) ;;
    esac
  done < <(corpus "$x64/fixtures"; corpus "$x86/fixtures")
  echo "$n files: $started started by both, $refused refused by both"
  # The genuine 64-bit and 32-bit programs started, and forgeries were read.
  for tree in "$x64" "$x86"; do
    grep -qxF "$tree/fixtures/signed/good.exe" "$scratch/started" ||
      fail "$tree/fixtures/signed/good.exe was not started"
  done
  [ "$refused" -ge 10 ] || fail "only $refused refusals: the corpus is not what the fixtures make"
  echo PASS
}

case "$mode" in
  machine-id) machine_id ;;
  execute-process) execute_process ;;
  *) fail "no such mode: $mode" ;;
esac
