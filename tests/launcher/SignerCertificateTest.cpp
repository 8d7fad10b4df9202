// The signer's certificate, found and checked on the signatures of real signed
// files: a twin of it refuses, and so does a certificate that names the signer
// but whose key did not sign.
#include "launcher/SignerCertificate.h"

#include "FixturePaths.h"
#include "common/WinHandles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A signed file's message, its certificates and its first signer.
struct Signature {
  UniqueCryptMsg message;
  UniqueCertStore store;
  std::vector<BYTE> signerInfo;
  const CMSG_SIGNER_INFO &Signer() const {
    return *reinterpret_cast<const CMSG_SIGNER_INFO *>(signerInfo.data());
  }
};

Signature Open(const std::wstring &name) {
  const std::wstring path = std::wstring(fixtures::kSignedDir) + L"\\" + name;
  Signature s;
  DWORD size = 0;
  EXPECT_TRUE(CryptQueryObject(
      CERT_QUERY_OBJECT_FILE, path.c_str(),
      CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED, CERT_QUERY_FORMAT_FLAG_BINARY,
      0, nullptr, nullptr, nullptr, s.store.put(), s.message.put(), nullptr));
  EXPECT_TRUE(CryptMsgGetParam(s.message.get(), CMSG_SIGNER_INFO_PARAM, 0,
                               nullptr, &size));
  s.signerInfo.resize(size);
  EXPECT_TRUE(CryptMsgGetParam(s.message.get(), CMSG_SIGNER_INFO_PARAM, 0,
                               s.signerInfo.data(), &size));
  return s;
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
    const Signature s = Open(c.file);
    ASSERT_FALSE(s.signerInfo.empty())
        << testing::PrintToString(std::wstring(c.file));
    EXPECT_EQ(
        static_cast<bool>(SoleSignerCertificate(s.store.get(), s.Signer())),
        c.found)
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

TEST(CertificateMadeSignature, OnlyTheKeyThatSignedCounts) {
  const Signature s = Open(L"good.exe");
  const UniqueCertContext signer =
      SoleSignerCertificate(s.store.get(), s.Signer());
  ASSERT_TRUE(signer);
  EXPECT_TRUE(CertificateMadeSignature(s.message.get(), signer.get()));

  const UniqueCertContext forged = WithAnotherKey(s, signer.get());
  ASSERT_TRUE(forged) << "no certificate with another key to borrow";
  ASSERT_TRUE(CertCompareCertificate(X509_ASN_ENCODING, forged.get()->pCertInfo,
                                     signer.get()->pCertInfo))
      << "the forgery must name the signer by issuer and serial";
  EXPECT_FALSE(CertificateMadeSignature(s.message.get(), forged.get()));
}

} // namespace
