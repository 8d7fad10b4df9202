// The signer's certificate and signature, found and checked on the signatures
// of real signed files: a twin of the certificate refuses, a certificate that
// names the signer but whose key did not sign refuses, and so does content
// replaced under a genuine signature.
#include "launcher/SignerCertificate.h"
#include "launcher/SignerSignature.h"

#include "FixturePaths.h"
#include "common/WinHandles.h"
#include "launcher/ProgramImage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A signed file's message, its parts and its certificates.
struct Signature {
  std::vector<unsigned char> bytes;
  SignedMessageParts parts;
  UniqueCertStore store;
  const SignerInfoParts &Signer() const { return parts.signer; }
};

Signature Open(const std::wstring &path) {
  Signature s;
  const UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
  ImageLayout layout;
  EXPECT_TRUE(file && ReadImageLayout(file.get(), layout) &&
              ReadSignedMessageBytes(file.get(), layout, s.bytes));
  EXPECT_TRUE(ReadSignedMessage({s.bytes.data(), s.bytes.size()}, s.parts));
  s.store = OpenMessageStore({s.bytes.data(), s.bytes.size()});
  EXPECT_TRUE(s.store);
  return s;
}

Signature OpenSigned(const wchar_t *name) {
  return Open(std::wstring(fixtures::kSignedDir) + L"\\" + name);
}

UniqueCertContext SignerOf(const Signature &s) {
  return SoleSignerCertificate(s.store.get(), s.Signer().issuer,
                               s.Signer().serialNumber);
}

TEST(SoleSignerCertificate, FindsTheOneCertificateAndRefusesTwins) {
  struct Case {
    const wchar_t *file;
    bool found;
  };
  const Case cases[] = {
      {L"good.exe", true},
      {L"other.exe", true},
      {L"twin-first.exe", false}, // two with the signer's issuer and serial
      {L"twin-second.exe", false},
  };
  for (const Case &c : cases) {
    const Signature s = OpenSigned(c.file);
    ASSERT_EQ(s.parts.signerCount, 1u)
        << testing::PrintToString(std::wstring(c.file));
    EXPECT_EQ(static_cast<bool>(SignerOf(s)), c.found)
        << testing::PrintToString(std::wstring(c.file));
  }
}

// Encodes bytes of a structure with CryptEncodeObject.
std::vector<BYTE> Encode(LPCSTR type, const void *structure) {
  DWORD size = 0;
  EXPECT_TRUE(
      CryptEncodeObject(X509_ASN_ENCODING, type, structure, nullptr, &size));
  std::vector<BYTE> bytes(size);
  EXPECT_TRUE(CryptEncodeObject(X509_ASN_ENCODING, type, structure,
                                bytes.data(), &size));
  bytes.resize(size);
  return bytes;
}

// The signer's certificate with the public key of another certificate of the
// signature put in its place: the same issuer and serial, another key. Its
// own signature is left as it was (nothing here checks it).
UniqueCertContext WithAnotherKey(const Signature &s, PCCERT_CONTEXT signer) {
  PCCERT_CONTEXT other = nullptr;
  while ((other = CertEnumCertificatesInStore(s.store.get(), other)) !=
         nullptr) {
    if (!CertComparePublicKeyInfo(X509_ASN_ENCODING,
                                  &signer->pCertInfo->SubjectPublicKeyInfo,
                                  &other->pCertInfo->SubjectPublicKeyInfo))
      break;
  }
  const UniqueCertContext keyHolder(other);
  if (!keyHolder)
    return UniqueCertContext();
  CERT_INFO info = *signer->pCertInfo;
  info.SubjectPublicKeyInfo = keyHolder.get()->pCertInfo->SubjectPublicKeyInfo;
  std::vector<BYTE> toBeSigned = Encode(X509_CERT_TO_BE_SIGNED, &info);
  BYTE signature[64] = {1};
  CERT_SIGNED_CONTENT_INFO signedInfo = {};
  signedInfo.ToBeSigned = {static_cast<DWORD>(toBeSigned.size()),
                           toBeSigned.data()};
  signedInfo.SignatureAlgorithm = info.SignatureAlgorithm;
  signedInfo.Signature = {sizeof(signature), signature, 0};
  const std::vector<BYTE> encoded = Encode(X509_CERT, &signedInfo);
  return UniqueCertContext(CertCreateCertificateContext(
      X509_ASN_ENCODING, encoded.data(), static_cast<DWORD>(encoded.size())));
}

class SignerSignature : public ::testing::Test {
protected:
  void SetUp() override {
    m_provider = AcquireVerificationProvider();
    ASSERT_TRUE(m_provider);
  }
  Verification Verify(const Signature &s, PCCERT_CONTEXT certificate,
                      DerBytes content) {
    return VerifySignerSignature(m_provider.get(), s.Signer(), certificate,
                                 content);
  }
  UniqueCryptProv m_provider;
};

TEST_F(SignerSignature, OnlyTheKeyThatSignedCounts) {
  const Signature s = OpenSigned(L"good.exe");
  const UniqueCertContext signer = SignerOf(s);
  ASSERT_TRUE(signer);
  EXPECT_EQ(Verify(s, signer.get(), s.parts.content.value),
            Verification::Verified);

  const UniqueCertContext forged = WithAnotherKey(s, signer.get());
  ASSERT_TRUE(forged) << "no certificate with another key to borrow";
  ASSERT_TRUE(CertCompareCertificate(X509_ASN_ENCODING, forged.get()->pCertInfo,
                                     signer.get()->pCertInfo))
      << "the forgery must name the signer by issuer and serial";
  EXPECT_EQ(Verify(s, forged.get(), s.parts.content.value),
            Verification::Refused);
}

// The message digest binds the content: a genuine signature over another
// content refuses, which some platforms' message verification lets pass.
TEST_F(SignerSignature, ContentOtherThanTheDigestedRefuses) {
  const Signature s = OpenSigned(L"good.exe");
  const UniqueCertContext signer = SignerOf(s);
  ASSERT_TRUE(signer);
  std::vector<unsigned char> changed(s.parts.content.value.data,
                                     s.parts.content.value.data +
                                         s.parts.content.value.size);
  changed.back() ^= 1;
  EXPECT_EQ(Verify(s, signer.get(), {changed.data(), changed.size()}),
            Verification::Refused);
  // The whole element, tag and length included, is not what was digested.
  EXPECT_EQ(Verify(s, signer.get(), s.parts.content.whole),
            Verification::Refused);
}

TEST_F(SignerSignature, RefusesAlgorithmsOutsideTheKnownOnes) {
  const Signature s = OpenSigned(L"good.exe");
  const UniqueCertContext signer = SignerOf(s);
  ASSERT_TRUE(signer);
  using Oid = std::vector<unsigned char>;
  const Oid rsa = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
  const Oid sha256 = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
  struct Case {
    Oid digest;
    Oid signature;
  };
  const Case cases[] = {
      {{0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x05}, rsa},       // MD5
      {{0x2b, 0x06, 0x01, 0x04, 0x01, 0x86, 0x8d, 0x1f, 0x01}, rsa}, // made up
      // SHA-256 digest, SHA-1 with RSA signature
      {sha256, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x05}},
      {sha256, {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x04, 0x03, 0x02}}, // ECDSA
  };
  for (const Case &c : cases) {
    SignerInfoParts altered = s.Signer();
    altered.digestAlgorithm = {c.digest.data(), c.digest.size()};
    altered.signatureAlgorithm = {c.signature.data(), c.signature.size()};
    EXPECT_EQ(VerifySignerSignature(m_provider.get(), altered, signer.get(),
                                    s.parts.content.value),
              Verification::Refused)
        << testing::PrintToString(c.digest) << " "
        << testing::PrintToString(c.signature);
  }
}

} // namespace
