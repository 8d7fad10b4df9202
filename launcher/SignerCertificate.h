// Which certificate of a signed part is its signer's: the one that names it by
// issuer and serial number, among the certificates that the part carries.
#pragma once

#include "common/CryptHandles.h"
#include "launcher/Der.h"

#include <windows.h>

#include <wincrypt.h>

// The certificates (and CRLs) of a signed message, as the platform reads them
// from its bytes.
UniqueCertStore OpenMessageStore(DerBytes message);

// The one certificate of the store that names the signer by issuer (an
// encoded Name) and serial number (the INTEGER's value, big-endian, as
// encoded), both byte for byte as the certificate holds them. None when
// there is none, when there are two that differ (a forger
// can add a twin of a genuine certificate, and which of the two a search
// meets first is the platform's choice), or when the search for another one
// fails for any reason but "not found". Copies of the same certificate are
// one certificate. Whether its key made the signature is
// VerifySignerSignature's to say.
UniqueCertContext SoleSignerCertificate(HCERTSTORE store, DerBytes issuer,
                                        DerBytes serialNumber);
