// Digests through CryptoAPI for the algorithms that signatures name by object
// identifier, and the one provider the publisher check hashes and verifies
// with. A platform that lacks a SHA-2 algorithm (Windows XP SP2) cannot verify
// what uses it: that is told apart from a failure.
#pragma once

#include "common/CryptHandles.h"
#include "launcher/Der.h"

#include <windows.h>

#include <wincrypt.h>

enum class Verification {
  Verified,
  Refused,
  // The algorithm is SHA-256, SHA-384 or SHA-512 and this platform has no
  // such hash; never for SHA-1, never for an algorithm not listed here.
  Unverifiable,
};

// CALG_SHA1, CALG_SHA_256, CALG_SHA_384 or CALG_SHA_512 for the algorithm's
// identifier (its value bytes); 0 for every other, which the check refuses
// (MD5 among them).
ALG_ID DigestAlgorithmOf(DerBytes oid);

// A context of the RSA and AES provider type, which verifies RSA signatures
// and, where the platform has them, the SHA-2 hashes; the RSA full type where
// this system defines no such type (only SHA-1 is verified there).
UniqueCryptProv AcquireVerificationProvider();

// One digest in progress.
class Digest {
public:
  // Unverifiable when the platform lacks the SHA-2 algorithm named; Refused
  // for an unknown algorithm and for every other failure.
  Verification Start(HCRYPTPROV provider, DerBytes oid);
  bool Add(const unsigned char *data, std::size_t size);
  bool Add(DerBytes bytes) { return Add(bytes.data, bytes.size); }
  // Ends the digest: true when it equals expected.
  bool Equals(DerBytes expected);
  HCRYPTHASH Handle() const { return m_hash.get(); }

private:
  UniqueCryptHash m_hash;
};

// The digest of bytes with the algorithm named, compared with expected.
Verification DigestEquals(HCRYPTPROV provider, DerBytes oid, DerBytes bytes,
                          DerBytes expected);
