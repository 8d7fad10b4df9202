// Finding a signer's certificate among those its message carries.
#include "launcher/SignerCertificate.h"

#include <algorithm>

namespace {

bool SameEncoding(PCCERT_CONTEXT a, PCCERT_CONTEXT b) {
  return a->cbCertEncoded == b->cbCertEncoded &&
         std::equal(a->pbCertEncoded, a->pbCertEncoded + a->cbCertEncoded,
                    b->pbCertEncoded);
}

// The platform's search may match more loosely than byte for byte (Wine's
// passes another issuer's name, and CryptoAPI's integers ignore a leading
// zero byte): the signer's names are unsigned bytes, so they must be the
// certificate's own.
bool NamesExactly(PCCERT_CONTEXT certificate, DerBytes issuer,
                  const BYTE *reversedSerial, DWORD serialSize) {
  const CERT_INFO &info = *certificate->pCertInfo;
  return info.Issuer.cbData == issuer.size &&
         std::equal(issuer.data, issuer.data + issuer.size,
                    info.Issuer.pbData) &&
         info.SerialNumber.cbData == serialSize &&
         std::equal(reversedSerial, reversedSerial + serialSize,
                    info.SerialNumber.pbData);
}

} // namespace

UniqueCertStore OpenMessageStore(DerBytes message) {
  CRYPT_DATA_BLOB blob = {static_cast<DWORD>(message.size),
                          const_cast<BYTE *>(message.data)};
  return UniqueCertStore(CertOpenStore(CERT_STORE_PROV_PKCS7,
                                       X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                       0, 0, &blob));
}

UniqueCertContext SoleSignerCertificate(HCERTSTORE store, DerBytes issuer,
                                        DerBytes serialNumber) {
  // CryptoAPI holds an INTEGER least significant byte first. Serial numbers
  // have at most 20 bytes; a longer one names no certificate in use.
  BYTE serial[64];
  if (serialNumber.size > sizeof(serial))
    return UniqueCertContext();
  std::reverse_copy(serialNumber.data, serialNumber.data + serialNumber.size,
                    serial);
  CERT_INFO searchKey = {};
  searchKey.Issuer = {static_cast<DWORD>(issuer.size),
                      const_cast<BYTE *>(issuer.data)};
  searchKey.SerialNumber = {static_cast<DWORD>(serialNumber.size), serial};
  UniqueCertContext first(CertFindCertificateInStore(store, X509_ASN_ENCODING,
                                                     0, CERT_FIND_SUBJECT_CERT,
                                                     &searchKey, nullptr));
  if (!first ||
      !NamesExactly(first.get(), issuer, serial, searchKey.SerialNumber.cbData))
    return UniqueCertContext();
  // Every further one must be the same certificate, byte for byte (some
  // signing tools carry the signer's certificate twice). The search frees the
  // context it goes on from: it gets a reference of its own, and "not found"
  // must be the reason it stops.
  UniqueCertContext next(CertDuplicateCertificateContext(first.get()));
  while (next) {
    next.reset(CertFindCertificateInStore(store, X509_ASN_ENCODING, 0,
                                          CERT_FIND_SUBJECT_CERT, &searchKey,
                                          next.release()));
    if (next && !SameEncoding(first.get(), next.get()))
      return UniqueCertContext();
  }
  if (GetLastError() != static_cast<DWORD>(CRYPT_E_NOT_FOUND))
    return UniqueCertContext();
  return first;
}
