#!/usr/bin/env bash
# Installer tests share one prefix, one after another; none may start on what
# an earlier one left. A test that fails ends the programs it started and
# removes what it installed; one that is stopped (CTest's time limit) cannot,
# so the next test ends and removes what it finds, and says so. A program that
# never ends stands for a hung installer; the other tests' processes and the
# prefix's services are left alone.
# Usage: leftovers-test.sh BUILD_DIR SETUP NPHOST [fail|stopped]
set -euo pipefail
build=$1 setup=$2 nphost=$3 role=${4:-}
source "$(dirname "$0")/install-common.sh"
scratch=$build/installer-test/leftovers
mkdir -p "$scratch"

# As a test that goes wrong: installs for the user and for all users, starts a
# program that waits forever, says it is ready, then fails or waits to be stopped.
if [ -n "$role" ]; then
  run "$setup" /S /CurrentUser
  run "$setup" /S /AllUsers
  rm -f "$scratch/fifo"
  mkfifo "$scratch/fifo"
  # cmd waits for a key on a pipe nobody writes to.
  run cmd /c pause <>"$scratch/fifo" >/dev/null 2>&1 &
  until [[ "$(installer_processes ours)" == *'cmd.exe /c pause'* ]]; do sleep 0.2; done
  touch "$scratch/ready"
  [ "$role" = fail ] && fail "as planned"
  exec sleep 3600
fi

# A program beside the installer tests, as another test's (unmarked): it must
# survive the clean-up.
rm -f "$scratch/bystander-fifo"
mkfifo "$scratch/bystander-fifo"
env -u PALOMIR_INSTALLER_TEST "$here/../../scripts/wine-run.sh" "$build" cmd /c pause \
  <>"$scratch/bystander-fifo" >/dev/null 2>&1 &
bystander=$!
child=
trap 'status=$?; kill -KILL $bystander $child 2>/dev/null; clean_up_on_failure $status' EXIT

# expect_nothing_left WHAT: no process of an earlier test runs, nothing of the
# product is installed.
expect_nothing_left() {
  [ -z "$(installer_processes others)" ] || fail "$1 left running: $(installer_processes others)"
  [ -z "$(footprint)" ] || fail "$1 left installed: $(footprint)"
  kill -0 $bystander 2>/dev/null || fail "$1: the clean-up ended another test's program"
}
# as_test ROLE: runs this script as a test that goes wrong, until it is ready.
as_test() {
  rm -f "$scratch/ready"
  bash "$0" "$build" "$setup" "$nphost" "$1" >"$scratch/$1.log" 2>&1 &
  child=$!
  local deadline=$((SECONDS + wait_limit))
  while [ ! -e "$scratch/ready" ]; do
    kill -0 $child 2>/dev/null || fail "the $1 test ended early: $(cat "$scratch/$1.log")"
    [ $SECONDS -lt $deadline ] || fail "the $1 test never got ready"
    sleep 0.2
  done
}

start_clean

echo "== a test that fails ends and removes what it started"
as_test fail
if wait $child; then fail "the failing test passed"; fi
child=
cat "$scratch/fail.log"
grep -q "ending what this test left running" "$scratch/fail.log" || fail "the failing test did not end its program"
expect_nothing_left "a failed test"

echo "== a test that was stopped: the next one ends and removes what it left"
as_test stopped
kill -KILL $child
{ wait $child; } 2>/dev/null || true
child=
[ -n "$(installer_processes others)" ] || fail "the stopped test left nothing running to end"
start_clean 2>"$scratch/start.log"
cat "$scratch/start.log"
grep -q "ending what an earlier test left running" "$scratch/start.log" || fail "no word of the ended program"
grep -q "an earlier test left this installed" "$scratch/start.log" || fail "no word of the removed install"
expect_nothing_left "a stopped test"

echo PASS
