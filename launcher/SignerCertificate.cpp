// Finding the first signer's certificate and checking that its key signed.
#include "launcher/SignerCertificate.h"

UniqueCertContext SoleSignerCertificate(HCERTSTORE store,
                                        const CMSG_SIGNER_INFO &signerInfo) {
  CERT_INFO searchKey = {};
  searchKey.Issuer = signerInfo.Issuer;
  searchKey.SerialNumber = signerInfo.SerialNumber;
  UniqueCertContext first(CertFindCertificateInStore(store, X509_ASN_ENCODING,
                                                     0, CERT_FIND_SUBJECT_CERT,
                                                     &searchKey, nullptr));
  if (!first)
    return first;
  // The search frees the context it goes on from: it gets a reference of its
  // own, and "not found" must be the reason it stops.
  UniqueCertContext second(CertFindCertificateInStore(
      store, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_CERT, &searchKey,
      CertDuplicateCertificateContext(first.get())));
  if (second || GetLastError() != static_cast<DWORD>(CRYPT_E_NOT_FOUND))
    return UniqueCertContext();
  return first;
}

bool CertificateMadeSignature(HCRYPTMSG message, PCCERT_CONTEXT certificate) {
  CMSG_CTRL_VERIFY_SIGNATURE_EX_PARA para = {};
  para.cbSize = sizeof(para);
  para.dwSignerIndex = 0;
  para.dwSignerType = CMSG_VERIFY_SIGNER_CERT;
  para.pvSigner = const_cast<CERT_CONTEXT *>(certificate);
  return CryptMsgControl(message, 0, CMSG_CTRL_VERIFY_SIGNATURE_EX, &para) !=
         FALSE;
}
