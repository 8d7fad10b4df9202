#!/usr/bin/env bash
# Makes a release: from a tree with every change committed, in a fresh build
# tree, builds and signs both DLLs and both host programs (32-bit, and 64-bit
# in dist/x64/), the setup program (with its uninstaller) and the MSI packages
# (x86 and x64), checks each signature, and leaves the files with SHA256SUMS in
# dist/, beside the administrative template of the machine policy
# (dist/PolicyDefinitions/), the extension as the stores take it (a zip for
# the Chrome Web Store and Edge Add-ons, an unsigned xpi for Firefox Add-ons)
# and the page library. Prints what it signed with, the allowed origins and
# the extension IDs it built in.
#
# Usage: release.sh [--dev] [--allowed-origins=LIST] [--extension-ids=LIST]
#   --allowed-origins=LIST, or PALOMIR_ALLOWED_ORIGINS
#                                the vendor's sites whose pages may call the
#                                plug-in, built into both DLLs: entries
#                                https://HOST, https://HOST:PORT or
#                                https://*.HOST, separated by ";". Required;
#                                the development list (palomir.test) is refused.
#   --extension-ids=LIST, or PALOMIR_EXTENSION_IDS
#                                the vendor's browser extensions that may start
#                                the host program, built into both, one per
#                                route: Chromium extension IDs (32 letters a-p)
#                                and a Firefox add-on ID (NAME@DOMAIN or
#                                {uuid}, the xpi's gecko ID), separated by ";".
#                                Required; the development extension's IDs are
#                                refused.
#   PALOMIR_SIGN_PKCS12          the release certificate, its key and chain
#   PALOMIR_SIGN_PASSWORD_FILE   a file holding its password, one line
#   PALOMIR_TIMESTAMP_URL        an RFC 3161 time-stamping service; required
#                                (without one the signatures end with the
#                                certificate), but for --dev
#   --dev    allows the development certificate that a build makes for itself:
#            a rehearsal, whose files no Windows trusts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-release
dist=$root/dist
dev_subject="Palomir Ltd. Development"
fail() { echo "release.sh: $*" >&2; exit 1; }

dev=0
origins=${PALOMIR_ALLOWED_ORIGINS:-}
ids=${PALOMIR_EXTENSION_IDS:-}
# The development extension's Chromium ID, which its public key fixes.
dev_chromium_id=pdkflckjknakbpcbfegelioffgmblbig
while [ $# -gt 0 ]; do
  case "$1" in
    --dev) dev=1 ;;
    --allowed-origins=*) origins=${1#--allowed-origins=} ;;
    --allowed-origins) [ $# -gt 1 ] || fail "--allowed-origins needs a list"; origins=$2; shift ;;
    --extension-ids=*) ids=${1#--extension-ids=} ;;
    --extension-ids) [ $# -gt 1 ] || fail "--extension-ids needs a list"; ids=$2; shift ;;
    *) fail "usage: release.sh [--dev] [--allowed-origins=LIST] [--extension-ids=LIST]" ;;
  esac
  shift
done

[ -z "$(git -C "$root" status --porcelain)" ] ||
  fail "the tree has uncommitted changes; a release is made only from committed sources"
commit=$(git -C "$root" rev-parse HEAD)

# leaf_certificate P12 PASSWORD_FILE: the signing certificate in the PKCS#12
# file, as PEM. The password is read from its file, never given on a command line.
leaf_certificate() {
  openssl pkcs12 -in "$1" -passin "file:$2" -nokeys -clcerts 2>/dev/null | openssl x509 2>/dev/null ||
    openssl pkcs12 -legacy -in "$1" -passin "file:$2" -nokeys -clcerts 2>/dev/null | openssl x509 2>/dev/null
}
# chain_certificates P12 PASSWORD_FILE: the CA certificates the file carries.
chain_certificates() {
  openssl pkcs12 -in "$1" -passin "file:$2" -nokeys -cacerts 2>/dev/null ||
    openssl pkcs12 -legacy -in "$1" -passin "file:$2" -nokeys -cacerts 2>/dev/null || true
}
subject_name() { openssl x509 -noout -subject -nameopt multiline | awk -F' = ' '/commonName/ { print $2 }'; }

p12=${PALOMIR_SIGN_PKCS12:-}
password=${PALOMIR_SIGN_PASSWORD_FILE:-}
if [ -n "$p12" ]; then
  [ -r "$p12" ] || fail "cannot read PALOMIR_SIGN_PKCS12: $p12"
  [ -n "$password" ] && [ -r "$password" ] || fail "PALOMIR_SIGN_PASSWORD_FILE names no readable file"
  # The build signs from its own folder: it is given full paths.
  p12=$(realpath "$p12")
  password=$(realpath "$password")
  leaf=$(leaf_certificate "$p12" "$password") || fail "cannot open $p12 with the password in $password"
  if [ "$(subject_name <<<"$leaf")" = "$dev_subject" ] && [ $dev = 0 ]; then
    fail "$p12 holds the development certificate; a release needs the real one (--dev for a rehearsal)"
  fi
elif [ $dev = 0 ]; then
  fail "no release certificate: set PALOMIR_SIGN_PKCS12 and PALOMIR_SIGN_PASSWORD_FILE (--dev for a rehearsal with the development certificate)"
fi
# An unstamped signature counts only while its certificate is valid: the day
# it expires, Windows and the plug-in stop accepting every file it signed.
if [ -z "${PALOMIR_TIMESTAMP_URL:-}" ] && [ $dev = 0 ]; then
  fail "no time-stamping service: set PALOMIR_TIMESTAMP_URL to the certificate authority's RFC 3161 service; without one every signature ends the day its certificate does (--dev for a rehearsal)"
fi

# Only the vendor's sites may call a released plug-in. A build that names no
# list gets the development list, whose reserved names no real site has: a
# release from it would answer no page in the field. Configure checks the form
# of each entry.
[ -n "$origins" ] ||
  fail "no allowed origins: give the vendor's list with --allowed-origins=LIST or PALOMIR_ALLOWED_ORIGINS (https://HOST, https://HOST:PORT or https://*.HOST, separated by \";\")"
IFS=';' read -r -a entries <<<"$origins"
for entry in "${entries[@]}"; do
  if [[ "$entry" =~ ^[[:space:]]*https://([^/]*\.)?palomir\.test(:[0-9]*)?[[:space:]]*$ ]]; then
    fail "the allowed origins name the development list's $entry: palomir.test is reserved for tests and no real site is on it; a release needs the vendor's own sites"
  fi
done

# Only the vendor's extensions may start a released host. The development IDs
# belong to an extension anyone can load from this repository. Configure
# checks the form of each entry.
[ -n "$ids" ] ||
  fail "no extension IDs: give the vendor's with --extension-ids=LIST or PALOMIR_EXTENSION_IDS (Chromium extension IDs of 32 letters a-p, Firefox add-on IDs NAME@DOMAIN or {uuid}, separated by \";\")"
IFS=';' read -r -a id_entries <<<"$ids"
for id in "${id_entries[@]}"; do
  id=${id// /}
  if [ "$id" = "$dev_chromium_id" ] || [[ "$id" =~ @([^@]*\.)?palomir\.test$ ]]; then
    fail "the extension IDs name the development extension's $id: anyone can load it from the sources; a release needs the vendor's own extensions"
  fi
done
# The xpi carries the Firefox add-on's ID; each Chromium store assigns its own
# ID to what it publishes.
firefox_id=
for id in "${id_entries[@]}"; do
  id=${id// /}
  case "$id" in
    *@* | '{'*) [ -z "$firefox_id" ] || fail "two Firefox add-on IDs: $firefox_id and $id"; firefox_id=$id ;;
  esac
done
[ -n "$firefox_id" ] || fail "no Firefox add-on ID (NAME@DOMAIN or {uuid}) among the extension IDs: the xpi needs it"

bash "$root/scripts/install-deps.sh"
echo "Building and signing in $build ..."
rm -rf "$build" "$dist"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DPALOMIR_SIGN_PKCS12="$p12" -DPALOMIR_SIGN_PASSWORD_FILE="$password" \
  -DPALOMIR_TIMESTAMP_URL="${PALOMIR_TIMESTAMP_URL:-}" \
  -DPALOMIR_ALLOWED_ORIGINS="$origins" \
  -DPALOMIR_EXTENSION_IDS="$ids" \
  "-DPALOMIR_X64_TARGETS=npPalomirFirefoxPlugin;PalomirNativeHost" >/dev/null
cmake --build "$build" -j "$(nproc)" --target npPalomirFirefoxPlugin PalomirNativeHost installer msi >/dev/null

if [ -z "$p12" ]; then
  p12=$build/signing/signing.p12
  password=$build/signing/signing.password
  leaf=$(leaf_certificate "$p12" "$password")
fi

mkdir -p "$dist/x64" "$dist/PolicyDefinitions/en-US"
files=(npPalomirFirefoxPlugin.dll x64/npPalomirFirefoxPlugin.dll PalomirNativeHost.exe
  x64/PalomirNativeHost.exe PalomirPluginSetup.exe PalomirPlugin.msi PalomirPlugin-x64.msi)
# The shipped files that carry the built list of allowed origins (the host
# programs carry the extension IDs too), each checked below for the
# development list and extension. A new file that carries them joins this
# list.
built_list_files=(npPalomirFirefoxPlugin.dll x64/npPalomirFirefoxPlugin.dll PalomirNativeHost.exe
  x64/PalomirNativeHost.exe)
# The administrative template, laid out as a PolicyDefinitions folder; not signed.
templates=(PolicyDefinitions/PalomirPlugin.admx PolicyDefinitions/en-US/PalomirPlugin.adml)
cp "$root/installer/policy/PalomirPlugin.admx" "$dist/${templates[0]}"
cp "$root/installer/policy/en-US/PalomirPlugin.adml" "$dist/${templates[1]}"
for f in "${files[@]}"; do
  case "$f" in
    x64/*) cp "$build/x64/bin/${f#x64/}" "$dist/$f" ;;
    *) cp "$build/bin/$f" "$dist/$f" ;;
  esac
done

# None may carry the development list or extension, in ASCII or in UTF-16:
# each tree of the build must have been given the vendor's.
for f in "${built_list_files[@]}"; do
  python3 -c 'import sys; data = open(sys.argv[1], "rb").read(); name = "palomir.test"
sys.exit(name.encode() in data or name.encode("utf-16-le") in data)' "$dist/$f" ||
    fail "$f carries the development list (palomir.test), not the vendor's"
  python3 -c 'import sys; data = open(sys.argv[1], "rb").read(); name = sys.argv[2]
sys.exit(name.encode() in data or name.encode("utf-16-le") in data)' "$dist/$f" "$dev_chromium_id" ||
    fail "$f carries the development extension's ID ($dev_chromium_id), not the vendor's"
done

# Each file carries one signature by this certificate that verifies against the
# chain it carries and the roots this machine knows, and its time-stamp, if any.
trusted=$build/release-trusted.pem
{
  chain_certificates "$p12" "$password"
  cat /etc/ssl/certs/ca-certificates.crt 2>/dev/null || true
} >"$trusted"
leaf_hash=$(openssl x509 -outform DER <<<"$leaf" | sha256sum | cut -d' ' -f1)
timestamped=0
[ -n "${PALOMIR_TIMESTAMP_URL:-}" ] || [ "$p12" = "$build/signing/signing.p12" ] && timestamped=1
for f in "${files[@]}"; do
  out=$(osslsigncode verify -CAfile "$trusted" -TSA-CAfile "$trusted" \
    -require-leaf-hash "sha256:$leaf_hash" -in "$dist/$f" 2>&1) ||
    fail "the signature of $f does not verify: $out"
  grep -qx "Number of verified signatures: 1" <<<"$out" || fail "$f does not carry exactly one signature"
  if [ $timestamped = 1 ]; then
    grep -q "Timestamp Server Signature verification: ok" <<<"$out" || fail "$f carries no verified time-stamp"
  fi
done

# The extension from its one source, as each store takes it: no key (the
# store assigns the ID and keeps the signing key), the Firefox add-on's ID in
# the xpi only; and the page library that the vendor's pages load.
version=$(awk -F= '/^CMAKE_PROJECT_VERSION:/ { print $2 }' "$build/CMakeCache.txt")
extension=(PalomirExtension-chromium.zip PalomirExtension-firefox.xpi palomir.js)
node "$root/extension/make-extension.mjs" "$build/extension/chromium" --version "$version" >/dev/null
node "$root/extension/make-extension.mjs" "$build/extension/firefox" --version "$version" --gecko-id "$firefox_id" >/dev/null
(cd "$build/extension/chromium" && zip -q -X -r "$dist/${extension[0]}" .)
(cd "$build/extension/firefox" && zip -q -X -r "$dist/${extension[1]}" .)
cp "$root/examples/palomir.js" "$dist/${extension[2]}"
(cd "$dist" && sha256sum "${files[@]}" "${templates[@]}" "${extension[@]}" >SHA256SUMS)

echo "Release $version of commit $commit, in $dist:"
sed 's/^/  /' "$dist/SHA256SUMS"
echo "Allowed origins, built into both DLLs (administrators add more by machine policy):"
for entry in "${entries[@]}"; do
  [ -z "${entry// /}" ] || echo "  $entry"
done
echo "Extension IDs, built into both host programs (the browser extensions that may start them):"
for id in "${id_entries[@]}"; do
  [ -z "${id// /}" ] || echo "  $id"
done
echo "The extension: ${extension[0]} for the Chrome Web Store and Edge Add-ons (each store"
echo "  assigns its ID and signs), ${extension[1]} for Firefox Add-ons (gecko ID $firefox_id;"
echo "  unsigned: Mozilla signs it), palomir.js for the vendor's pages."
echo "Signed (both DLLs, both host programs, the setup program and its uninstaller, both MSI packages) with:"
openssl x509 -noout -subject -issuer -startdate -enddate -fingerprint -sha256 <<<"$leaf" |
  sed -e 's/^subject=/  subject:     /' -e 's/^issuer=/  issuer:      /' \
    -e 's/^notBefore=/  valid from:  /' -e 's/^notAfter=/  valid until: /' \
    -e 's/^sha256 Fingerprint=/  SHA-256:     /' -e 's/^SHA256 Fingerprint=/  SHA-256:     /'
if [ -n "${PALOMIR_TIMESTAMP_URL:-}" ]; then
  echo "  time-stamped: yes, by $PALOMIR_TIMESTAMP_URL (RFC 3161): the signatures outlive the certificate"
elif [ $timestamped = 1 ]; then
  echo "  time-stamped: by the development time-stamping certificate, which nobody trusts"
else
  echo "  time-stamped: no (PALOMIR_TIMESTAMP_URL is not set): the signatures end with the certificate"
fi
if [ "$(subject_name <<<"$leaf")" = "$dev_subject" ]; then
  echo "A REHEARSAL: the development certificate; no Windows trusts these files. Do not publish them."
fi
