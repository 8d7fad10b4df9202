// Digests by algorithm identifier, and the verification provider.
#include "launcher/Digest.h"

#include <algorithm>

namespace {

struct KnownDigest {
  const char *oid;
  ALG_ID algorithm;
};

// Each entry pairs an identifier's dotted text, which der::OidIs compares with the identifier's
// value bytes, with its CryptoAPI algorithm.
const KnownDigest kDigests[] = {
    {"1.3.14.3.2.26", CALG_SHA1},
    {"2.16.840.1.101.3.4.2.1", CALG_SHA_256},
    {"2.16.840.1.101.3.4.2.2", CALG_SHA_384},
    {"2.16.840.1.101.3.4.2.3", CALG_SHA_512},
};

} // namespace

ALG_ID DigestAlgorithmOf(DerBytes oid) {
  for (const KnownDigest &known : kDigests) {
    if (der::OidIs(oid, known.oid))
      return known.algorithm;
  }
  // No algorithm in the table is 0, so Start takes 0 to mean an identifier it does not know and
  // refuses it.
  return 0;
}

UniqueCryptProv AcquireVerificationProvider() {
  UniqueCryptProv provider;
  if (CryptAcquireContextW(provider.put(), nullptr, nullptr, PROV_RSA_AES,
                           CRYPT_VERIFYCONTEXT))
    return provider;
  // Only a system that does not know the type at all falls back: any other
  // failure must not leave SHA-2 signatures unverifiable, and so passed over.
  if (GetLastError() != static_cast<DWORD>(NTE_PROV_TYPE_NOT_DEF))
    return UniqueCryptProv();
  // The full type is only reached when the RSA and AES type is undefined. There, creating a SHA-2
  // hash later fails with NTE_BAD_ALGID and yields Unverifiable.
  if (!CryptAcquireContextW(provider.put(), nullptr, nullptr, PROV_RSA_FULL,
                            CRYPT_VERIFYCONTEXT))
    return UniqueCryptProv();
  return provider;
}

Verification Digest::Start(HCRYPTPROV provider, DerBytes oid) {
  const ALG_ID algorithm = DigestAlgorithmOf(oid);
  if (algorithm == 0)
    return Verification::Refused;
  if (CryptCreateHash(provider, algorithm, 0, 0, m_hash.put()))
    return Verification::Verified;
  // GetLastError is read straight after the failed CryptCreateHash, before any other call can
  // replace it. A SHA-1 failure is always Refused, never excused.
  const bool lacksSha2 = algorithm != CALG_SHA1 &&
                         GetLastError() == static_cast<DWORD>(NTE_BAD_ALGID);
  return lacksSha2 ? Verification::Unverifiable : Verification::Refused;
}

bool Digest::Add(const unsigned char *data, std::size_t size) {
  // CryptHashData takes a DWORD length, so a size above 4 GiB is refused rather than cut. After a
  // failed Start, m_hash is empty and every Add returns false.
  return m_hash && size <= 0xffffffffu &&
         CryptHashData(m_hash.get(), data, static_cast<DWORD>(size), 0);
}

bool Digest::Equals(DerBytes expected) {
  // SHA-512, the longest digest known here, has 64 bytes.
  BYTE value[64];
  DWORD size = sizeof(value);
  // The digest's own length must match. A 32-byte SHA-256 value against a 20-byte expected value
  // is refused even if the first 20 bytes agree. An empty expected value never matches.
  if (!m_hash || expected.size == 0 || expected.size > sizeof(value) ||
      !CryptGetHashParam(m_hash.get(), HP_HASHVAL, value, &size, 0) ||
      size != expected.size)
    return false;
  return std::equal(value, value + size, expected.data);
}

Verification DigestEquals(HCRYPTPROV provider, DerBytes oid, DerBytes bytes,
                          DerBytes expected) {
  Digest digest;
  const Verification started = digest.Start(provider, oid);
  if (started != Verification::Verified)
    return started;
  // A failed Add and a mismatch both give Refused; only Start can give Unverifiable.
  return digest.Add(bytes) && digest.Equals(expected) ? Verification::Verified
                                                      : Verification::Refused;
}
