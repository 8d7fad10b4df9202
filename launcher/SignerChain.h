// Whether a signer's certificate chains to a root that this machine trusts, for
// its purpose and at the time that counts: judged on the chain's own trust
// status, on the platform's policy, and on each certificate's validity period.
#pragma once

#include "common/CryptHandles.h"

#include <windows.h>

#include <wincrypt.h>

// True when the trust errors name nothing but validity periods: a certificate
// outside its period, or one whose period does not nest in its issuer's. Any
// other error bit, known today or added later, refuses. The engine's time
// bits are left aside because the check judges each certificate's period
// itself at the time that counts, which not every platform's engine honours
// alike. Pure.
bool OnlyValidityPeriodErrors(DWORD errorStatus);

enum class ChainPurpose {
  CodeSigning,  // a publisher's signature
  TimeStamping, // a time-stamping authority's
};

enum class ChainVerdict {
  Trusted,
  NotTrusted,     // not one sound chain to a trusted root for the purpose
  NotValidAtTime, // sound, but a certificate was not valid at that time
};

// Builds the chain of certificate for the purpose through the certificates of
// store, as at time. Trusted when it is one complete chain up to a trusted
// root in which every certificate is sound (no partial or cyclic chain,
// untrusted root, invalid signature, issuer that is no CA or breaks a
// constraint, usage other than the purpose where usages are restricted,
// known revocation), the platform's policy agrees (Authenticode for code
// signing, the base policy for time stamping: Wine has no time-stamping
// policy), and every certificate of it is within its validity period at
// time. Revocation is not checked, as that needs the network. A trusted chain
// is handed to the caller, whose certificates (its root included) are the
// ones a signature may carry.
ChainVerdict JudgeChainAt(PCCERT_CONTEXT certificate, HCERTSTORE store,
                          ChainPurpose purpose, const FILETIME &time,
                          UniqueCertChainContext &trusted);

// True when time lies within the certificate's validity period, its ends
// included. Pure.
bool CertificateValidAt(PCCERT_CONTEXT certificate, const FILETIME &time);
bool IsLaterThan(const FILETIME &a, const FILETIME &b);

// True when the certificate's extended key usage extension names usage. A
// certificate without the extension names none here. Pure.
bool NamesExtendedKeyUsage(PCCERT_CONTEXT certificate, const char *usage);
