#!/usr/bin/env bash
# ExecuteProcess refuses a server's file before anything opens it: on Windows
# the open alone logs on to the server with the user's credentials. Wine
# serves the share \\HOST\share from a folder of this machine, which inotify
# watches from the Linux side; a control read through the share shows that
# the watch sees Wine's accesses, and then no refused call may open the file.
# Usage: share-untouched-test.sh BUILD_DIR NPHOST PLUGIN PROGRAM
set -euo pipefail
build=$1 nphost=$2 plugin=$3 program=$4
here=$(cd "$(dirname "$0")" && pwd)
run() { "$here/../../scripts/wine-run.sh" "$build" "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
refused='{"result": "FALSE", "status": 9999, "description": "unknown error"}'

host=palomir-watch-$$
link=$build/wineprefix/dosdevices/unc/$host
folder=$(mktemp -d "$build/share-watch.XXXXXX")
events=$folder.events
watcher=
cleanup() {
  [ -z "$watcher" ] || kill "$watcher" 2>/dev/null || true
  rm -rf "$link" "$folder" "$events" "$events.err"
}
trap cleanup EXIT
mkdir -p "$link"
ln -s "$folder" "$link/share"
cp "$program" "$folder/program.exe"

inotifywait -m -e open -e access --format '%e %f' "$folder" \
  >"$events" 2>"$events.err" &
watcher=$!
for _ in $(seq 600); do
  grep -q 'Watches established' "$events.err" && break
  sleep 0.1
done
grep -q 'Watches established' "$events.err" || fail "inotify watch not set up"

# mark NAME: opens a file of that name in the folder and waits for its event;
# inotify reports in order, so every earlier access is in the log by then.
mark() {
  : >"$folder/$1"
  cat "$folder/$1"
  for _ in $(seq 600); do
    grep -qx "OPEN $1" "$events" && return
    sleep 0.1
  done
  fail "the watch missed the mark $1"
}
# The log's lines after a mark, about the program file.
program_events_after() {
  sed -n "/^OPEN $1\$/,\$p" "$events" | grep 'program\.exe' || true
}

echo "== control: Wine reads the program through the share"
mark before-control
run cmd /c "type \\\\$host\\share\\program.exe >NUL"
mark after-control
[ -n "$(program_events_after before-control)" ] ||
  fail "the watch saw no access through the share"

echo "== every server spelling is refused without an open"
share="$host\\share"
spellings=(
  "\\\\$share\\program.exe"
  "//$host/share/program.exe"
  "\\/$share\\program.exe"
  "\\\\?\\UNC\\$share\\program.exe"
  "\\\\.\\UNC\\$share\\program.exe"
  "\\??\\UNC\\$share\\program.exe"
  "\\\\?\\GLOBALROOT\\??\\UNC\\$share\\program.exe"
)
for path in "${spellings[@]}"; do
  answer=$(run "$nphost" "Z:$plugin" ExecuteProcess "$path" "x")
  [ "$answer" = "$refused" ] || fail "$path answered $answer"
done
mark after-calls
seen=$(program_events_after after-control)
[ -z "$seen" ] || fail "the program file was accessed through the share: $seen"
echo "PASS"
