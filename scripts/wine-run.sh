#!/usr/bin/env bash
# Runs a Windows program of the build under Wine, in the build tree's own prefix
# (32-bit for the i686 tree, 64-bit for the x86_64 tree in x64/, which runs
# 32-bit programs too) and with Wine's debug chatter off.
# Usage: wine-run.sh BUILD_DIR PROGRAM [ARG...]
set -euo pipefail
build=$1
shift
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec wine "$@"
