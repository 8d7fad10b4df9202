#!/usr/bin/env bash
# ExecuteProcess reads only a file on disk. Under a drive's folder Wine serves
# whatever the Linux side put there: a FIFO that a writer holds open, or a
# link to one or to a character device. Reading the FIFO would wait for data
# forever, freezing the page's thread; each must be refused, and the call must
# return (a generous watchdog fails the test rather than hanging it).
# Usage: not-a-disk-file-test.sh BUILD_DIR NPHOST PLUGIN
set -euo pipefail
build=$1 nphost=$2 plugin=$3
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
refused='{"result": "FALSE", "status": 9999, "description": "unknown error"}'

folder=$(mktemp -d "$build/not-disk.XXXXXX")
holder=
cleanup() {
  [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
  rm -rf "$folder"
}
trap cleanup EXIT
mkfifo "$folder/pipe.exe"
# A writer that never writes: a reader of the FIFO then waits, not ends.
sleep 86400 <>"$folder/pipe.exe" &
holder=$!
ln -s "$folder/pipe.exe" "$folder/to-pipe.exe"
ln -s /dev/zero "$folder/zero.exe"
ln -s /dev/null "$folder/null.exe"

# Z: is the Linux root, a drive like any other.
drive="Z:$(printf '%s' "$folder" | tr / '\\')"
for name in pipe.exe to-pipe.exe zero.exe null.exe; do
  status=0
  answer=$(timeout 300 "$here/../../scripts/wine-run.sh" "$build" \
    "$nphost" "Z:$plugin" ExecuteProcess "$drive\\$name" "x") || status=$?
  [ "$status" -ne 124 ] || fail "$name: the call did not return"
  [ "$status" -eq 0 ] || fail "$name: nphost exited with $status"
  [ "$answer" = "$refused" ] || fail "$name answered $answer"
done
echo "PASS"
