#!/usr/bin/env bash
# Starts (start) or ends (stop) one persistent wineserver with Wine's services for
# a build tree's prefix, 32- or 64-bit alike (build/ or build/x64). Tests then
# start in a fraction of a second instead of seconds, and no service or desktop
# process spawned by a test holds CTest's output pipe open.
# Usage: wine-session.sh BUILD_DIR start|stop
set -euo pipefail
build=$1
here=$(dirname "$0")
source "$here/say-why.sh"
source "$here/wine-env.sh"
wine_env "$build"
# keep_desktop: Wine starts the desktop process for the first program that
# needs a window, and that process inherits the program's standard error for
# as long as any program of the prefix uses the desktop. Started by a test, it
# would hold CTest's output pipe open, and the test would "run" on after it
# passed. The build's desktopkeeper makes Wine start it now, with a log for its
# output, and holds it until the server is ended. A prefix without the build's
# programs (a scratch one) goes without.
keep_desktop() {
  local keeper=$build/bin/desktopkeeper.exe
  local log=$build/wine-desktop.log pid
  [ -f "$keeper" ] || return 0
  # A session already running for the prefix holds the desktop already.
  for pid in $(pgrep -f 'desktopkeeper[.]exe'); do
    grep -q -s -z -x "WINEPREFIX=$WINEPREFIX" "/proc/$pid/environ" && return 0
  done
  wine "$keeper" </dev/null >"$log" 2>&1 &
  pid=$!
  step "the desktop of $WINEPREFIX did not start"
  until grep -q "desktop ready" "$log"; do
    kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; exit 1; }
    sleep 0.1
  done
}

case "$2" in
  start)
    missing=$(wine_prefix_missing)
    [ -z "$missing" ] || { step "$missing"; exit 1; }
    # Exits 2 when a server already runs for the prefix: that one serves as well.
    wineserver -p 2>/dev/null || true
    # Into a file, not a pipe: the services started here keep it open. Wine's
    # own words are shown when it refuses to start.
    log=$build/wine-session.log
    step "Wine did not start in $WINEPREFIX"
    wine cmd /c exit </dev/null >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
    keep_desktop
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    ;;
  *)
    step "usage: wine-session.sh BUILD_DIR start|stop"
    exit 2
    ;;
esac
