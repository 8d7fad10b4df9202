#!/usr/bin/env bash
# Signs one file the project ships (a DLL, a program, an installer, an MSI) with
# Authenticode: a SHA-256 digest, the certificate chain embedded, and an RFC 3161
# time-stamp when a time-stamping service is configured, so that the signature
# outlives the certificate. The build calls it for every file it signs.
#
# Usage: sign.sh IN [OUT]     (with IN alone, the file is signed in place)
#
# Environment:
#   PALOMIR_SIGN_PKCS12          the signing certificate with its key and chain
#   PALOMIR_SIGN_PASSWORD_FILE   a file holding the PKCS#12 password, one line
#   PALOMIR_TIMESTAMP_URL        an RFC 3161 time-stamping service (optional)
#   PALOMIR_TIMESTAMP_TSA_CERTS, PALOMIR_TIMESTAMP_TSA_KEY
#                                instead of a service: a time-stamping
#                                certificate (with its chain) and key of our own,
#                                as development builds use with no network
#
# The password and the key are read from their files by osslsigncode; they never
# appear on a command line or in the output.
set -euo pipefail
in=$1
out=${2:-$1}
fail() { echo "sign.sh: $*" >&2; exit 1; }

p12=${PALOMIR_SIGN_PKCS12:-}
password=${PALOMIR_SIGN_PASSWORD_FILE:-}
[ -n "$p12" ] || fail "PALOMIR_SIGN_PKCS12 names no signing certificate"
[ -r "$p12" ] || fail "cannot read the signing certificate $p12"
[ -n "$password" ] && [ -r "$password" ] || fail "PALOMIR_SIGN_PASSWORD_FILE names no readable password file"
[ -f "$in" ] || fail "no file to sign: $in"

timestamp=()
if [ -n "${PALOMIR_TIMESTAMP_URL:-}" ]; then
  timestamp=(-ts "$PALOMIR_TIMESTAMP_URL")
elif [ -n "${PALOMIR_TIMESTAMP_TSA_CERTS:-}" ]; then
  timestamp=(-TSA-certs "$PALOMIR_TIMESTAMP_TSA_CERTS" -TSA-key "${PALOMIR_TIMESTAMP_TSA_KEY:?the time-stamping key is missing}")
fi

# Signed beside the target and moved over it at the end: a failed signing never
# leaves a half-written file where the signed one belongs.
tmp=$(mktemp "$out.signing.XXXXXX")
trap 'rm -f "$tmp" "$tmp.log"' EXIT
rm -f "$tmp"
osslsigncode sign -pkcs12 "$p12" -readpass "$password" -h sha256 -comm \
  -n "Palomir Plugin" "${timestamp[@]}" -in "$in" -out "$tmp" >"$tmp.log" 2>&1 || {
  cat "$tmp.log" >&2
  fail "signing $in failed"
}
# Keep the mode of the file signed: a program stays executable.
chmod --reference="$in" "$tmp"
mv -f "$tmp" "$out"
