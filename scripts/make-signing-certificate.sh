#!/usr/bin/env bash
# Makes a signing identity of its own: a root, a code-signing certificate issued
# by it (a PKCS#12 file with the chain, behind a random password kept in a file)
# and a time-stamping certificate. By default it is the development identity of
# a build tree, subject "Palomir Ltd. Development", so that a build without the
# release certificate signs and time-stamps everything as a release does; it is
# trusted nowhere but in the tests' Wine prefix, and never committed. Tests make
# release-like identities with other names.
# Usage: make-signing-certificate.sh OUT_DIR [SUBJECT [ROOT_SUBJECT]]
# OUT_DIR then holds root.pem/root.der (the root), signing.p12 and
# signing.password (the signing identity), signing.pem (its certificate alone),
# timestamping.pem (the time-stamping certificate and the root) and
# timestamping.key. Nothing is made again when signing.p12 exists.
set -euo pipefail
out=$1
subject=${2:-Palomir Ltd. Development}
root_subject=${3:-Palomir Development Root}
[ -f "$out/signing.p12" ] && exit 0

mkdir -p "$(dirname "$out")"
work=$(mktemp -d "$out.work.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
umask 077

cat >ca.cnf <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[signing]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[timestamping]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF

key() { openssl genrsa -out "$1.key" 3072 2>/dev/null; }
# issue STEM SUBJECT SECTION: a certificate issued by the root, valid ten years.
issue() {
  key "$1"
  openssl req -config ca.cnf -new -key "$1.key" -subj "$2" -out "$1.csr"
  openssl x509 -req -in "$1.csr" -CA root.pem -CAkey root.key -set_serial "0x$(openssl rand -hex 8)" \
    -extfile ca.cnf -extensions "$3" -days 3650 -sha256 -out "$1.pem" 2>/dev/null
}

key root
openssl req -config ca.cnf -new -x509 -key root.key -subj "/CN=$root_subject" \
  -extensions root -days 3650 -sha256 -out root.pem
openssl x509 -in root.pem -outform DER -out root.der
issue signing "/CN=$subject" signing
issue timestamping "/CN=$root_subject Time-Stamping" timestamping
cat root.pem >>timestamping.pem

# The password never appears on a command line: openssl reads it from its file.
openssl rand -hex 24 >signing.password
openssl pkcs12 -export -inkey signing.key -in signing.pem -certfile root.pem \
  -name "$subject" -passout file:signing.password -out signing.p12

mkdir -p "$out"
mv root.pem root.der signing.pem signing.password timestamping.pem timestamping.key "$out/"
# Last, so that a half-made set is made again.
mv signing.p12 "$out/"
