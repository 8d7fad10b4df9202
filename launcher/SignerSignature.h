// A signer's signature, verified by the check itself with CryptoAPI calls that
// every Windows since XP has, in every signed part alike: the message digest
// among its authenticated attributes must be the digest of what it signed,
// and the certificate's key must have signed those attributes. Windows's own
// message verification cannot serve: some platforms (Wine among them) do not
// compare the message digest with the content, so content replaced under a
// genuine signature would pass.
#pragma once

#include "launcher/Digest.h"
#include "launcher/SignedMessage.h"

#include <windows.h>

#include <wincrypt.h>

// Verified when the signer has authenticated attributes with exactly one
// message digest (an OCTET STRING) that equals the digest of signedContent,
// and certificate's RSA key signed those attributes with the signer's digest
// algorithm; the signature algorithm must be RSA, or RSA with that same
// digest. Unverifiable when the platform lacks the SHA-2 digest; Refused
// otherwise.
Verification VerifySignerSignature(HCRYPTPROV provider,
                                   const SignerInfoParts &signer,
                                   PCCERT_CONTEXT certificate,
                                   DerBytes signedContent);
