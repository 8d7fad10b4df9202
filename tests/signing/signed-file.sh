# Checks of a file the build signed, shared by the tests that hold one. Source it
# after setting:
#   build    the build tree (its Wine prefix trusts the development root)
#   signing  the development signing folder (root.pem, signing.pem)
#   nphost   the test browser; report: the signaturereport program
# and defining run (a program of the build under Wine) and fail.

dev_subject="Palomir Ltd. Development"
refused='{"result": "FALSE", "status": 9999, "description": "unknown error"}'

windows_path() { run winepath -w "$1" 2>/dev/null | tr -d '\r'; }

# verify_with_osslsigncode FILE [CA.pem]: osslsigncode's verdict, checked
# against the root that issued the signing certificate and its time-stamp.
verify_with_osslsigncode() {
  local ca=${2:-$signing/root.pem}
  osslsigncode verify -CAfile "$ca" -TSA-CAfile "$ca" -in "$1" 2>&1
}

# leaf_hash CERT.pem: the certificate's SHA-256, as osslsigncode names a leaf.
leaf_hash() { openssl x509 -in "$1" -outform DER | sha256sum | cut -d' ' -f1; }

# expect_signed FILE: exactly one signature, by the development signing
# certificate, time-stamped, genuine to osslsigncode and to Windows; and the
# plug-in's publisher check refuses it, since that subject is not
# "Palomir Ltd.".
expect_signed() {
  local file=$1 out
  out=$(osslsigncode verify -CAfile "$signing/root.pem" -TSA-CAfile "$signing/root.pem" \
    -require-leaf-hash "sha256:$(leaf_hash "$signing/signing.pem")" -in "$file" 2>&1) ||
    fail "osslsigncode does not verify $file: $out"
  grep -qx "Number of verified signatures: 1" <<<"$out" || fail "$file does not carry one signature: $out"
  grep -q "Timestamp Server Signature verification: ok" <<<"$out" || fail "$file carries no verified time-stamp"

  out=$(run "$report" "$(windows_path "$file")" | tr -d '\r')
  local expected
  for expected in "WinVerifyTrust: 0x0" "signers: 1" "signer: $dev_subject" \
    "issuer: Palomir Development Root" "timestamp: yes" "chain: 0x0" \
    "root: Palomir Development Root" "policy: 0x0"; do
    grep -qxF "$expected" <<<"$out" || fail "Windows sees $file otherwise than \"$expected\": $out"
  done

  out=$(run "$nphost" "$(windows_path "$build/bin/npPalomirFirefoxPlugin.dll")" \
    ExecuteProcess "$(windows_path "$file")" "" | tr -d '\r')
  [ "$out" = "$refused" ] || fail "the publisher check did not refuse $file: $out"
}
