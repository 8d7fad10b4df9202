#!/usr/bin/env bash
# The main job's part for today's browsers (scripts/run-main.sh runs it while
# the setup program's install is in place): the host program that came with the
# plug-in, looked up, started and called as Chrome, Edge and Firefox do it, by
# the tests' browser player nmbrowser. Requests come from a page that may call
# and from one that may not; each request and answer is printed.
# Usage: main-host.sh TREE   (the build tree whose prefix holds the install)
set -euo pipefail
tree=$1
root=$(cd "$(dirname "$0")/.." && pwd)
run() { "$root/scripts/wine-run.sh" "$tree" "$@"; }
winpath() { run winepath -w "$1" 2>/dev/null | tr -d '\r'; }
nmbrowser=$tree/bin/nmbrowser.exe
signed=$(winpath "$tree/fixtures/signed/good.exe")
record_unix=$tree/main-host-record.txt
record=$(winpath "$record_unix")
allowed=https://palomir.test
refused=https://evil.example

# play ARGS...: one nmbrowser run, its output and exit status.
play() {
  echo "\$ nmbrowser $*"
  set +e
  PALOMIR_RECORD_FILE="$record" run "$nmbrowser" "$@" 2>&1 | tr -d '\r' | sed 's/^/  /'
  local code=${PIPESTATUS[0]}
  set -e
  echo "  (exit $code)"
}

echo "== The host for today's browsers, as each browser finds and starts it"
for browser in chrome edge firefox; do
  play --browser "$browser" --find
done
rm -f "$record_unix"
play --browser chrome "$allowed" GetMachineID -- "$refused" GetMachineID \
  -- "$refused" ExecuteProcess "$signed" "from a refused page"
if [ -e "$record_unix" ]; then
  echo "  a program was started for a refused page"
else
  echo "  (nothing was started for the refused page)"
fi
play --browser chrome "$allowed" ExecuteProcess "$signed" "hello from the host"
# The program records itself once it runs: on a busy machine that may take a
# while, so the wait is for the record, up to ten minutes.
for _ in $(seq 1 2400); do [ -s "$record_unix" ] && break; sleep 0.25; done
echo "  the started program recorded: $(tr -d '\r' <"$record_unix" 2>/dev/null | tail -n 1)"
play --browser edge https://shop.palomir.test GetMachineID -- null GetMachineID
play --browser firefox "$allowed" GetMachineID -- "$refused" GetMachineID
echo "-- an extension the manifests do not name"
play --browser chrome --caller aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa "$allowed" GetMachineID
