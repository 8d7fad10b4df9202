#!/usr/bin/env bash
# The release command, run in a scratch copy of the sources as they are on disk.
# It refuses a tree with uncommitted changes, a missing certificate, the
# development certificate without --dev, a certificate its password does not
# open, a release certificate without a time-stamping service, no list of
# allowed origins or one naming the development list's sites, and no
# extension IDs or the development extension's, each before building
# anything; both lists reach the build; a built file that carries the
# development list or extension, in ASCII or in UTF-16, is refused.
# With a release-like certificate made here
# ("Palomir Ltd.", a PKCS#12 file and a password file) and a local RFC 3161
# service it builds from
# a fresh tree and leaves in dist/ both DLLs and both host programs (the 64-bit
# ones in x64/), the setup program and both MSI packages, each with one
# time-stamped signature by that certificate, the administrative template, and
# SHA256SUMS; its summary names the allowed origins and the extension IDs; and
# the password appears in no command line, output or build file. It refuses a
# list of extension IDs without the Firefox add-on's; the release carries the
# extension as a zip for the Chromium stores (no key, no gecko ID) and an
# unsigned xpi with the vendor's gecko ID, and the page library.
# Usage: release-test.sh SOURCE_DIR WORK_DIR DEV_SIGNING_DIR
set -euo pipefail
source_dir=$1 work=$2 dev_signing=$3
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
# The list comes from each case, never from the caller's environment.
unset PALOMIR_ALLOWED_ORIGINS PALOMIR_EXTENSION_IDS
vendor_origins='https://www.palomir.example;https://*.palomir.example:8443'
vendor_ids='abcdefghijklmnopabcdefghijklmnop;addon@palomir.example'

rm -rf "$work"
mkdir -p "$work/bin"
scratch=$work/source
mkdir -p "$scratch"
# What is on disk: tracked and new files, nothing ignored (no build trees).
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
  xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
  tar --null -T - -cf -) | (cd "$scratch" && tar -xf -)
git -C "$scratch" init -q
git -C "$scratch" add -A
git -C "$scratch" -c user.name=test -c user.email=test@invalid commit -qm scratch

# refused TEXT [ENV...] -- ARGS: release.sh fails, says TEXT, builds nothing.
refused() {
  local text=$1
  shift
  local env=()
  while [ "$1" != -- ]; do env+=("$1"); shift; done
  shift
  if env "${env[@]}" bash "$scratch/scripts/release.sh" "$@" >"$work/out.txt" 2>&1; then
    fail "release.sh went ahead: $(cat "$work/out.txt")"
  fi
  grep -qF -- "$text" "$work/out.txt" || fail "no \"$text\" in: $(cat "$work/out.txt")"
  [ ! -e "$scratch/dist" ] && [ ! -e "$scratch/build-release" ] || fail "a refused release built something"
}

echo "== refusals"
echo "changed" >>"$scratch/README.md"
refused "uncommitted changes" -- --dev
git -C "$scratch" checkout -q README.md
touch "$scratch/new-file"
refused "uncommitted changes" -- --dev
rm "$scratch/new-file"
refused "no release certificate" PALOMIR_SIGN_PKCS12= --
refused "development certificate" PALOMIR_SIGN_PKCS12="$dev_signing/signing.p12" \
  PALOMIR_SIGN_PASSWORD_FILE="$dev_signing/signing.password" --
echo "not the password" >"$work/wrong.password"
refused "cannot open" PALOMIR_SIGN_PKCS12="$dev_signing/signing.p12" \
  PALOMIR_SIGN_PASSWORD_FILE="$work/wrong.password" --
refused "no readable file" PALOMIR_SIGN_PKCS12="$dev_signing/signing.p12" \
  PALOMIR_SIGN_PASSWORD_FILE="$work/missing" --

dev_certificate=(PALOMIR_SIGN_PKCS12="$dev_signing/signing.p12" PALOMIR_SIGN_PASSWORD_FILE="$dev_signing/signing.password")
refused "no allowed origins" "${dev_certificate[@]}" -- --dev
refused "no allowed origins" "${dev_certificate[@]}" PALOMIR_ALLOWED_ORIGINS= -- --dev --allowed-origins=
# The development list, whole or in part, in either way of giving it.
refused "development list" "${dev_certificate[@]}" \
  PALOMIR_ALLOWED_ORIGINS='https://palomir.test;https://*.palomir.test' -- --dev
refused "development list" "${dev_certificate[@]}" -- --dev \
  --allowed-origins 'https://www.palomir.example;https://*.palomir.test'
refused "development list" "${dev_certificate[@]}" -- --dev --allowed-origins='https://a.palomir.test:8443'
# No extension IDs, or the development extension's, in either way of giving them.
refused "no extension IDs" "${dev_certificate[@]}" -- --dev --allowed-origins="$vendor_origins"
refused "development extension" "${dev_certificate[@]}" \
  PALOMIR_EXTENSION_IDS='pdkflckjknakbpcbfegelioffgmblbig;addon@palomir.example' -- --dev \
  --allowed-origins="$vendor_origins"
refused "development extension" "${dev_certificate[@]}" -- --dev \
  --allowed-origins="$vendor_origins" --extension-ids 'abcdefghijklmnopabcdefghijklmnop;extension@palomir.test'

# The xpi needs the Firefox add-on's ID.
refused "no Firefox add-on ID" "${dev_certificate[@]}" -- --dev --allowed-origins="$vendor_origins" \
  --extension-ids=abcdefghijklmnopabcdefghijklmnop

echo "== --dev lets the development certificate through to the build, with the vendor's list"
# A cmake that stops at once shows how far it went, and what it was given,
# without a build.
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s"\necho "the build was reached" >&2\nexit 1\n' \
  "$work/cmake-arguments.txt" >"$work/bin/cmake"
chmod +x "$work/bin/cmake"
PATH="$work/bin:$PATH" refused "the build was reached" "${dev_certificate[@]}" -- --dev \
  --allowed-origins="$vendor_origins" --extension-ids="$vendor_ids"
grep -qxF -- "-DPALOMIR_ALLOWED_ORIGINS=$vendor_origins" "$work/cmake-arguments.txt" ||
  fail "the build was not given the list: $(cat "$work/cmake-arguments.txt")"
grep -qxF -- "-DPALOMIR_EXTENSION_IDS=$vendor_ids" "$work/cmake-arguments.txt" ||
  fail "the build was not given the extension IDs: $(cat "$work/cmake-arguments.txt")"
rm "$work/bin/cmake"

echo "== a built file that carries the development list, in either encoding alone, is refused"
# A cmake that lays made-up files where the build leaves them: what they carry
# is checked before their signatures are.
printf '#!/bin/sh\n[ "$1" != --build ] || { mkdir -p "$2" && cp -r "$FAKE_BUILD/." "$2/"; }\n' >"$work/bin/cmake"
chmod +x "$work/bin/cmake"
# fake_build [FILE ENCODING [TEXT]]: every shipped file made up, naming the
# vendor's site; FILE (as dist/ names it) names the development list's too, or
# TEXT.
fake_build() {
  local fake=$work/fake-build f
  rm -rf "$fake" "$scratch/dist" "$scratch/build-release"
  mkdir -p "$fake/bin" "$fake/x64/bin"
  for f in bin/npPalomirFirefoxPlugin.dll x64/bin/npPalomirFirefoxPlugin.dll \
    bin/PalomirNativeHost.exe x64/bin/PalomirNativeHost.exe \
    bin/PalomirPluginSetup.exe bin/PalomirPlugin.msi bin/PalomirPlugin-x64.msi; do
    printf 'MZ made up: https://www.palomir.example' >"$fake/$f"
  done
  [ $# = 0 ] && return
  case "$1" in
    x64/*) f=x64/bin/${1#x64/} ;;
    *) f=bin/$1 ;;
  esac
  python3 -c 'import sys
open(sys.argv[1], "ab").write(b"\0" + sys.argv[3].encode(sys.argv[2]) + b"\0")' \
    "$fake/$f" "$2" "${3:-https://palomir.test}"
}
# released_from_fake TEXT: release.sh on the made-up build fails saying TEXT.
released_from_fake() {
  if PATH="$work/bin:$PATH" FAKE_BUILD=$work/fake-build env "${dev_certificate[@]}" \
    bash "$scratch/scripts/release.sh" --dev \
    --allowed-origins="$vendor_origins" --extension-ids="$vendor_ids" >"$work/out.txt" 2>&1; then
    fail "release.sh went ahead with made-up files: $(cat "$work/out.txt")"
  fi
  grep -qF -- "$1" "$work/out.txt" || fail "no \"$1\" in: $(cat "$work/out.txt")"
}
for file in npPalomirFirefoxPlugin.dll x64/npPalomirFirefoxPlugin.dll PalomirNativeHost.exe \
  x64/PalomirNativeHost.exe; do
  for encoding in ascii utf-16-le; do
    fake_build "$file" "$encoding"
    released_from_fake "$file carries the development list"
  done
done
for file in PalomirNativeHost.exe x64/PalomirNativeHost.exe; do
  fake_build "$file" ascii pdkflckjknakbpcbfegelioffgmblbig
  released_from_fake "$file carries the development extension's ID"
done
# Without it, the made-up files pass that check and stop at their signatures.
fake_build
released_from_fake "the signature of npPalomirFirefoxPlugin.dll does not verify"
rm -rf "$work/bin/cmake" "$work/fake-build" "$scratch/dist" "$scratch/build-release"

echo "== a release with a release-like certificate and a time-stamping service"
bash "$scratch/scripts/make-signing-certificate.sh" "$work/release" "Palomir Ltd." "Release Test Root"
password=$(cat "$work/release/signing.password")
# Not without the service: its signatures would end with the certificate.
refused "no time-stamping service" PALOMIR_SIGN_PKCS12="$work/release/signing.p12" \
  PALOMIR_SIGN_PASSWORD_FILE="$work/release/signing.password" PALOMIR_TIMESTAMP_URL= \
  PALOMIR_ALLOWED_ORIGINS="$vendor_origins" --

python3 "$here/timestamp-server.py" "$work/release/timestamping.pem" "$work/release/timestamping.key" "$work/port" &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || fail "the time-stamping service did not start"
url="http://127.0.0.1:$(cat "$work/port")"

# Every command line the signing tools see is recorded.
for tool in osslsigncode openssl; do
  printf '#!/bin/sh\nprintf "%%s\\n" "$0 $*" >>"%s"\nexec %s "$@"\n' \
    "$work/command-lines.txt" "$(command -v $tool)" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
# The certificate is named by paths relative to where the command runs.
(cd "$work" && PATH="$work/bin:$PATH" PALOMIR_SIGN_PKCS12=release/signing.p12 \
  PALOMIR_SIGN_PASSWORD_FILE=release/signing.password PALOMIR_TIMESTAMP_URL="$url" \
  PALOMIR_ALLOWED_ORIGINS="$vendor_origins" PALOMIR_EXTENSION_IDS="$vendor_ids" \
  bash "$scratch/scripts/release.sh" >"$work/release.txt" 2>&1) ||
  fail "the release failed: $(cat "$work/release.txt")"
cat "$work/release.txt"

for expected in "subject:     CN = Palomir Ltd." "issuer:      CN = Release Test Root" \
  "valid from:" "valid until:" "time-stamped: yes, by $url"; do
  grep -qF "$expected" "$work/release.txt" || fail "the release did not print \"$expected\""
done
# The summary names the list, an entry a line.
IFS=';' read -r -a expected_origins <<<"$vendor_origins"
[ "$(grep -A2 '^Allowed origins' "$work/release.txt" | tail -n 2)" = "$(printf '  %s\n' "${expected_origins[@]}")" ] ||
  fail "the release does not name the allowed origins: $(grep -A2 '^Allowed origins' "$work/release.txt")"
IFS=';' read -r -a expected_ids <<<"$vendor_ids"
[ "$(grep -A2 '^Extension IDs' "$work/release.txt" | tail -n 2)" = "$(printf '  %s\n' "${expected_ids[@]}")" ] ||
  fail "the release does not name the extension IDs: $(grep -A2 '^Extension IDs' "$work/release.txt")"
dist=$scratch/dist
shipped=(PalomirExtension-chromium.zip PalomirExtension-firefox.xpi PalomirNativeHost.exe
  PalomirPlugin-x64.msi PalomirPlugin.msi PalomirPluginSetup.exe
  PolicyDefinitions/PalomirPlugin.admx PolicyDefinitions/en-US/PalomirPlugin.adml SHA256SUMS
  npPalomirFirefoxPlugin.dll palomir.js x64/PalomirNativeHost.exe x64/npPalomirFirefoxPlugin.dll)
[ "$(cd "$dist" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')" = "${shipped[*]} " ] ||
  fail "dist/ holds: $(cd "$dist" && find . -type f)"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
[ "$(wc -l <"$dist/SHA256SUMS")" = 12 ] || fail "SHA256SUMS does not list the twelve files"
# The extension: the same scripts in both packages; the zip without a key or
# a gecko ID, the xpi with the vendor's gecko ID and no key.
for package in PalomirExtension-chromium.zip PalomirExtension-firefox.xpi; do
  listing=$(unzip -Z1 "$dist/$package" | LC_ALL=C sort | tr '\n' ' ')
  [ "$listing" = "background.js content.js manifest.json requests.js " ] || fail "$package holds: $listing"
  for script in background.js content.js requests.js; do
    unzip -p "$dist/$package" "$script" | cmp -s - "$source_dir/extension/$script" || fail "$package: $script differs"
  done
done
manifest() { unzip -p "$dist/$1" manifest.json | python3 -c "import json, sys; m = json.load(sys.stdin); print($2)"; }
[ "$(manifest PalomirExtension-chromium.zip "'key' in m, 'browser_specific_settings' in m, m['version']")" = \
  "False False 10.16.0.0" ] || fail "the zip's manifest: $(unzip -p "$dist/PalomirExtension-chromium.zip" manifest.json)"
[ "$(manifest PalomirExtension-firefox.xpi "'key' in m, m['browser_specific_settings']['gecko']['id']")" = \
  "False addon@palomir.example" ] || fail "the xpi's manifest: $(unzip -p "$dist/PalomirExtension-firefox.xpi" manifest.json)"
cmp -s "$dist/palomir.js" "$source_dir/examples/palomir.js" || fail "dist/palomir.js is not the page library"
cmp -s "$dist/PolicyDefinitions/PalomirPlugin.admx" "$source_dir/installer/policy/PalomirPlugin.admx" &&
  cmp -s "$dist/PolicyDefinitions/en-US/PalomirPlugin.adml" "$source_dir/installer/policy/en-US/PalomirPlugin.adml" ||
  fail "dist/PolicyDefinitions/ does not hold the administrative template"
# Each DLL is of its machine (the COFF header's first field): x86 at the top,
# x64 in x64/.
machine() {
  local pe
  pe=$(od -An -tu4 -j 60 -N4 "$1" | tr -d ' ')
  od -An -tx2 -j $((pe + 4)) -N2 "$1" | tr -d ' '
}
[ "$(machine "$dist/npPalomirFirefoxPlugin.dll")" = 014c ] || fail "dist/npPalomirFirefoxPlugin.dll is not the x86 DLL"
[ "$(machine "$dist/x64/npPalomirFirefoxPlugin.dll")" = 8664 ] || fail "dist/x64/npPalomirFirefoxPlugin.dll is not the x64 DLL"
[ "$(machine "$dist/PalomirNativeHost.exe")" = 014c ] || fail "dist/PalomirNativeHost.exe is not the x86 program"
[ "$(machine "$dist/x64/PalomirNativeHost.exe")" = 8664 ] || fail "dist/x64/PalomirNativeHost.exe is not the x64 program"
# The vendor's extension IDs are built into each host program.
for f in PalomirNativeHost.exe x64/PalomirNativeHost.exe; do
  grep -qaF addon@palomir.example "$dist/$f" || fail "$f does not carry the vendor's extension IDs"
done
leaf_hash=$(openssl x509 -in "$work/release/signing.pem" -outform DER | sha256sum | cut -d' ' -f1)
for f in npPalomirFirefoxPlugin.dll x64/npPalomirFirefoxPlugin.dll PalomirNativeHost.exe \
  x64/PalomirNativeHost.exe PalomirPluginSetup.exe PalomirPlugin.msi PalomirPlugin-x64.msi; do
  out=$(osslsigncode verify -CAfile "$work/release/root.pem" -TSA-CAfile "$work/release/root.pem" \
    -require-leaf-hash "sha256:$leaf_hash" -in "$dist/$f" 2>&1) || fail "$f does not verify: $out"
  grep -qx "Number of verified signatures: 1" <<<"$out" || fail "$f does not carry one signature"
  grep -q "Timestamp Server Signature verification: ok" <<<"$out" || fail "$f is not time-stamped"
done

grep -q "osslsigncode sign" "$work/command-lines.txt" || fail "no signing command was recorded"
! grep -qF "$password" "$work/command-lines.txt" || fail "the password was on a command line"
! grep -qF "$password" "$work/release.txt" || fail "the password was in the output"
! grep -rqF "$password" "$scratch/build-release" "$dist" || fail "the password is in a build file"
echo "PASS"
