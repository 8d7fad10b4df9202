#!/usr/bin/env bash
# Runs a Windows program of the build under Wine, in the build tree's own prefix
# (32-bit for the i686 tree, 64-bit for the x86_64 tree in x64/, which runs
# 32-bit programs too) and with Wine's debug chatter off, whatever Wine
# variables the caller exported.
# Usage: wine-run.sh BUILD_DIR PROGRAM [ARG...]
set -euo pipefail
build=$1
shift
source "$(dirname "$0")/wine-env.sh"
wine_env "$build"
missing=$(wine_prefix_missing)
[ -z "$missing" ] || { echo "wine-run.sh: $missing" >&2; exit 1; }
exec wine "$@"
