// Message digest and signature of one signer.
#include "launcher/SignerSignature.h"

#include <algorithm>

namespace {

// Verifies one signer by hand. VerifySignerSignature first checks that the signature algorithm
// fits the digest algorithm and that a single message digest attribute exists. It then compares
// that digest with the digest of the signed content through DigestEquals. Finally it hashes the
// authenticated attributes, re-tagged as a SET, and has the certificate's public key verify the
// signature over that hash. Each stage returns its own Verification at once, so an Unverifiable
// result from a digest start reaches the caller unchanged.
constexpr char kMessageDigest[] = "1.2.840.113549.1.9.4";
constexpr char kRsa[] = "1.2.840.113549.1.1.1";

struct RsaWith {
  const char *signature;
  const char *digest;
};

// Each combined signature algorithm allows exactly one digest algorithm, while bare RSA accepts
// whatever digest the signer names.
const RsaWith kRsaWith[] = {
    {"1.2.840.113549.1.1.5", "1.3.14.3.2.26"},
    {"1.2.840.113549.1.1.11", "2.16.840.1.101.3.4.2.1"},
    {"1.2.840.113549.1.1.12", "2.16.840.1.101.3.4.2.2"},
    {"1.2.840.113549.1.1.13", "2.16.840.1.101.3.4.2.3"},
};

bool SignatureAlgorithmFits(const SignerInfoParts &signer) {
  if (der::OidIs(signer.signatureAlgorithm, kRsa))
    return true;
  for (const RsaWith &pair : kRsaWith) {
    if (der::OidIs(signer.signatureAlgorithm, pair.signature))
      return der::OidIs(signer.digestAlgorithm, pair.digest);
  }
  return false;
}

// The value of the one message digest attribute, an OCTET STRING.
bool MessageDigestOf(const SignerInfoParts &signer, DerBytes &digest) {
  const SignerAttribute *attribute =
      FindAttribute(signer.authenticated, kMessageDigest);
  DerElement value;
  // A value count other than 1 refuses, and so does a value that is not exactly one OCTET STRING.
  if (attribute == nullptr || attribute->valueCount != 1 ||
      !der::Whole(attribute->value, der::kOctetString, value))
    return false;
  digest = value.value;
  return true;
}

// The attributes as signed: a SET, where the message holds them as [0].
Verification DigestSignedAttributes(HCRYPTPROV provider,
                                    const SignerInfoParts &signer,
                                    Digest &digest) {
  const Verification started = digest.Start(provider, signer.digestAlgorithm);
  if (started != Verification::Verified)
    return started;
  const unsigned char setTag = der::kSet;
  const DerBytes &attributes = signer.signedAttributes;
  // The [0] tag byte is replaced by the SET tag, and the length and contents are hashed unchanged.
  // The subtraction relies on the caller having checked that the size is at least 2.
  return digest.Add(&setTag, 1) &&
                 digest.Add(attributes.data + 1, attributes.size - 1)
             ? Verification::Verified
             : Verification::Refused;
}

bool KeySigned(HCRYPTPROV provider, PCCERT_CONTEXT certificate,
               const Digest &digest, DerBytes signature) {
  // A 16,384-bit key's signature, beyond any key in use, fills this.
  BYTE reversed[2048];
  // An empty signature is refused, and one longer than the buffer is refused rather than
  // truncated.
  if (signature.size == 0 || signature.size > sizeof(reversed))
    return false;
  UniqueCryptKey key;
  if (!CryptImportPublicKeyInfo(provider, X509_ASN_ENCODING,
                                &certificate->pCertInfo->SubjectPublicKeyInfo,
                                key.put()))
    return false;
  // CryptoAPI takes the signature value least significant byte first.
  std::reverse_copy(signature.data, signature.data + signature.size, reversed);
  return CryptVerifySignatureW(digest.Handle(), reversed,
                               static_cast<DWORD>(signature.size), key.get(),
                               nullptr, 0) != FALSE;
}

} // namespace

Verification VerifySignerSignature(HCRYPTPROV provider,
                                   const SignerInfoParts &signer,
                                   PCCERT_CONTEXT certificate,
                                   DerBytes signedContent) {
  DerBytes messageDigest;
  // The size check ensures a tag and a length byte exist before DigestSignedAttributes skips the
  // first byte.
  if (!SignatureAlgorithmFits(signer) || signer.signedAttributes.size < 2 ||
      !MessageDigestOf(signer, messageDigest))
    return Verification::Refused;
  // The content is checked first, so a mismatched or unverifiable content digest returns before
  // any key is imported.
  const Verification content = DigestEquals(provider, signer.digestAlgorithm,
                                            signedContent, messageDigest);
  if (content != Verification::Verified)
    return content;
  Digest attributes;
  const Verification hashed =
      DigestSignedAttributes(provider, signer, attributes);
  if (hashed != Verification::Verified)
    return hashed;
  return KeySigned(provider, certificate, attributes, signer.signature)
             ? Verification::Verified
             : Verification::Refused;
}
