// Which certificate of a signature is its first signer's: the one that names
// it by issuer and serial number, and whose key made its signature.
#pragma once

#include "common/CryptHandles.h"

#include <windows.h>

#include <wincrypt.h>

// The one certificate of the store that names the signer by issuer and serial
// number. None when there is none, when there is more than one (a forger can
// add a twin of a genuine certificate, and which of the two a search meets
// first is the platform's choice), or when the search for a second one fails
// for any reason but "not found".
UniqueCertContext SoleSignerCertificate(HCERTSTORE store,
                                        const CMSG_SIGNER_INFO &signerInfo);

// True when signer 0's signature in the message was made with this
// certificate's key: the name that counts belongs to the key that signed.
bool CertificateMadeSignature(HCRYPTMSG message, PCCERT_CONTEXT certificate);
