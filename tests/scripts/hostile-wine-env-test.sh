#!/usr/bin/env bash
# The Wine helpers that run-tests.sh uses (make-wineprefix.sh, wine-session.sh
# start and stop, wine-run.sh) from a shell that exports hostile Wine
# variables: the other kind of prefix, another prefix, every debug channel, a
# server and loader that cannot run. They make, start, run and stop this test's
# own prefix as if nothing were exported; and a helper that fails says why, on
# its last line, without swallowing Wine's own words.
# Usage: hostile-wine-env-test.sh BUILD_DIR win32|win64 NPHOST PLUGIN_DLL
set -euo pipefail
build=$1 arch=$2 nphost=$3 dll=$4
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
# A prefix of its own: stopping a session must not end the tree's other tests.
scratch=$build/hostile-wine-env
prefix=$scratch/wineprefix
cleanup() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  chown -R "$(id -u)" "$scratch" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
cleanup
mkdir -p "$scratch"

if [ "$arch" = win64 ]; then other=win32; else other=win64; fi
export WINEARCH=$other WINEPREFIX=$scratch/elsewhere WINEDEBUG=+all \
  WINEDLLOVERRIDES='*=d' WINEDLLPATH=$scratch/elsewhere WINESERVER=/bin/false \
  WINELOADER=/bin/false WINESERVERSOCKET=99
echo "exported: $(env | grep '^WINE' | sort | tr '\n' ' ')"

# prefix_processes: the processes that run in the test's prefix.
prefix_processes() { grep -l -s -z -x "WINEPREFIX=$prefix" /proc/[0-9]*/environ || true; }

echo "== make-wineprefix.sh makes a $arch prefix"
bash "$scripts/make-wineprefix.sh" "$scratch" "$arch"
grep -q "^#arch=$arch" "$prefix/system.reg" || fail "the prefix made is not $arch"

echo "== wine-session.sh start, wine-run.sh, wine-session.sh stop"
bash "$scripts/wine-session.sh" "$scratch" start
[ -n "$(prefix_processes)" ] || fail "no session runs for $prefix"
out=$(bash "$scripts/wine-run.sh" "$scratch" "$nphost" "$dll" --info 2>"$scratch/stderr" | tr -d '\r')
echo "$out"
grep -q '^MIME type: application/palomir-firefox-plugin' <<<"$out" || fail "nphost --info answered: $out"
! grep -q 'trace:' "$scratch/stderr" || fail "the exported WINEDEBUG reached Wine"
bash "$scripts/wine-session.sh" "$scratch" stop
# wineserver -k returns before every process has gone.
for _ in $(seq 1 600); do
  [ -n "$(prefix_processes)" ] || break
  sleep 0.5
done
[ -z "$(prefix_processes)" ] || fail "processes still run in $prefix after stop"
[ ! -e "$scratch/elsewhere" ] || fail "the exported WINEPREFIX was used"

echo "== a helper that fails says why, on its last line"
# last_line_of_failure SCRIPT ARGS...: the helper fails; its last line of stderr.
last_line_of_failure() {
  if bash "$@" >"$scratch/out" 2>"$scratch/err"; then fail "$* succeeded"; fi
  tail -n 1 "$scratch/err"
}
missing=$scratch/no-such-tree
line=$(last_line_of_failure "$scripts/wine-session.sh" "$missing" start)
[ "$line" = "wine-session.sh: no Wine prefix at $missing/wineprefix: scripts/build.sh makes it (exit status 1)" ] ||
  fail "wine-session.sh without a prefix ended with: $line"
line=$(last_line_of_failure "$scripts/wine-run.sh" "$missing" cmd /c exit)
[ "$line" = "wine-run.sh: no Wine prefix at $missing/wineprefix: scripts/build.sh makes it" ] ||
  fail "wine-run.sh without a prefix ended with: $line"
[ ! -e "$missing" ] || fail "a helper made a prefix on the way"
# Wine refuses a prefix that someone else owns; its words are shown.
if [ "$(id -u)" = 0 ] && chown -R nobody "$prefix"; then
  line=$(last_line_of_failure "$scripts/wine-session.sh" "$scratch" start)
  [ "$line" = "wine-session.sh: Wine did not start in $prefix (exit status 1)" ] ||
    fail "wine-session.sh on a refused prefix ended with: $line"
  grep -q "^wine: .*not owned by you" "$scratch/err" || fail "Wine's refusal was swallowed: $(cat "$scratch/err")"
else
  echo "(not root: the refused prefix is not tried)"
fi
echo PASS
