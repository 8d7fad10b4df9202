#!/usr/bin/env bash
# scripts/debian-mirror.sh on sample apt configurations in a scratch folder:
# the archive of the suite asked for, from either format, and a clear failure
# where no source names it. Hosts are under .invalid: none is ever reached.
set -euo pipefail
finder=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# expect NAME SUITE EXPECTED: runs the finder on $scratch/NAME.
expect() {
  local got
  got=$(bash "$finder" "$2" "$scratch/$1" 2>"$scratch/$1.err") || got="(failed: $(cat "$scratch/$1.err"))"
  if [ "$got" = "$3" ]; then
    echo "ok   $1"
  else
    echo "FAIL $1: expected '$3', got '$got'"
    failures=$((failures + 1))
  fi
}
# expect_failure NAME SUITE: the finder must fail and say why.
expect_failure() {
  if out=$(bash "$finder" "$2" "$scratch/$1" 2>"$scratch/$1.err"); then
    echo "FAIL $1: expected a failure, got '$out'"
    failures=$((failures + 1))
  elif ! grep -q "No apt source for '$2'" "$scratch/$1.err"; then
    echo "FAIL $1: no clear message: $(cat "$scratch/$1.err")"
    failures=$((failures + 1))
  else
    echo "ok   $1 (fails: $(head -c 60 "$scratch/$1.err")...)"
  fi
}
config() { mkdir -p "$scratch/$1/sources.list.d"; }

config one-line
cat >"$scratch/one-line/sources.list" <<'LIST'
# deb http://old.invalid/debian bookworm main
deb-src http://src.invalid/debian bookworm main
deb cdrom:[Debian GNU/Linux 12]/ bookworm main
deb http://security.invalid/debian-security bookworm-security main
deb [arch=amd64,i386 signed-by=/usr/share/keyrings/k.gpg] http://mirror.invalid/debian/ bookworm main contrib # local
LIST
expect one-line bookworm http://mirror.invalid/debian

config list-d
echo 'deb https://lists.invalid/debian bookworm main' >"$scratch/list-d/sources.list.d/main.list"
echo 'deb https://ignored.invalid/debian bookworm main' >"$scratch/list-d/sources.list.d/other.list.disabled"
expect list-d bookworm https://lists.invalid/debian

config deb822
cat >"$scratch/deb822/sources.list.d/debian.sources" <<'SOURCES'
Types: deb
URIs: http://disabled.invalid/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb-src
URIs: http://src.invalid/debian
Suites: bookworm

Types: deb
# the snapshot this image was made from
URIs: http://deb822.invalid/debian
 http://second.invalid/debian
Suites: bookworm-updates
 bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb822.invalid/debian-security
Suites: bookworm-security
Components: main
SOURCES
expect deb822 bookworm http://deb822.invalid/debian
expect deb822 bookworm-security http://deb822.invalid/debian-security

config security-only
echo 'deb http://security.invalid/debian-security bookworm-security main' >"$scratch/security-only/sources.list"
expect_failure security-only bookworm
config empty
expect_failure empty bookworm

[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
