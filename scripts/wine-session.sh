#!/usr/bin/env bash
# Starts (start) or ends (stop) one persistent wineserver with Wine's services for
# a build tree's prefix, 32- or 64-bit alike (build/ or build/x64). Tests then
# start in a fraction of a second instead of seconds, and no service spawned by
# a test holds CTest's output pipe open.
# Usage: wine-session.sh BUILD_DIR start|stop
set -euo pipefail
build=$1
here=$(dirname "$0")
source "$here/say-why.sh"
source "$here/wine-env.sh"
wine_env "$build"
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
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    ;;
  *)
    step "usage: wine-session.sh BUILD_DIR start|stop"
    exit 2
    ;;
esac
