#!/usr/bin/env bash
# Every file the build signs carries one signature by the certificate used, that
# osslsigncode and Windows accept and the plug-in's own publisher check refuses;
# a changed byte in the signed DLL is detected; and signing the DLL changed
# nothing but its certificate table, the security directory entry pointing to
# it and the PE checksum.
# Usage: signing-test.sh BUILD_DIR SIGNING_DIR NPHOST SIGNATUREREPORT UNSIGNED_DLL SIGNED...
set -euo pipefail
build=$1 signing=$2 nphost=$3 report=$4 unsigned=$5
shift 5
here=$(cd "$(dirname "$0")" && pwd)
run() { "$here/../../scripts/wine-run.sh" "$build" "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$here/signed-file.sh"
dll=$build/bin/npPalomirFirefoxPlugin.dll
scratch=$build/signing-test
rm -rf "$scratch"
mkdir -p "$scratch"

for file in "$dll" "$@"; do
  echo "== $(basename "$file")"
  expect_signed "$file"
done

echo "== a byte changed in the signed DLL"
# One letter of the DOS stub's text: covered by the digest, never executed.
cp "$dll" "$scratch/changed.dll"
offset=$(grep -obUa "This program" "$scratch/changed.dll" | head -n1 | cut -d: -f1)
printf 't' | dd of="$scratch/changed.dll" bs=1 seek="$offset" conv=notrunc status=none
if verify_with_osslsigncode "$scratch/changed.dll" >"$scratch/changed.txt"; then
  fail "osslsigncode accepts the changed DLL"
fi
grep -qxF "WinVerifyTrust: 0x80096010" <(run "$report" "$(windows_path "$scratch/changed.dll")" | tr -d '\r') ||
  fail "WinVerifyTrust does not report the changed DLL's digest (TRUST_E_BAD_DIGEST)"

echo "== the signed DLL is the unsigned one and its signature"
# u32 FILE OFFSET: a little-endian 32-bit field.
u32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
pe=$(u32 "$unsigned" 60)
optional=$((pe + 24))
# The checksum field, and the security entry (fifth data directory; PE32 and
# PE32+ place the directories 96 or 112 bytes into the optional header).
case $(od -An -tu2 -j "$optional" -N2 "$unsigned" | tr -d ' ') in
  267) directories=$((optional + 96)) ;;  # 0x10b
  523) directories=$((optional + 112)) ;; # 0x20b
  *) fail "no PE optional header in $unsigned" ;;
esac
checksum=$((optional + 64))
security=$((directories + 4 * 8))
[ "$(u32 "$unsigned" "$security")" = 0 ] || fail "the unsigned DLL already has a certificate table"

size=$(stat -c %s "$unsigned")
table=$(u32 "$dll" "$security")
table_size=$(u32 "$dll" $((security + 4)))
# The table follows the image, aligned to 8 bytes with zeros, and ends the file.
[ "$table" = $(((size + 7) / 8 * 8)) ] || fail "the certificate table is at $table, not after the image ($size bytes)"
[ $((table + table_size)) = "$(stat -c %s "$dll")" ] || fail "bytes follow the certificate table"
cmp -s <(head -c $((table - size)) /dev/zero) <(tail -c +$((size + 1)) "$dll" | head -c $((table - size))) ||
  fail "the alignment before the certificate table is not zeros"
# cmp -l numbers bytes from 1.
while read -r at _ _; do
  offset=$((at - 1))
  if ((offset >= checksum && offset < checksum + 4)); then continue; fi
  if ((offset >= security && offset < security + 8)); then continue; fi
  fail "signing changed byte $offset of the image"
done < <(cmp -l "$unsigned" "$dll" 2>/dev/null || true)
echo "PASS"
