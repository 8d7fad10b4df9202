// Whether the signer's certificate chains to a root that this machine trusts,
// judged on the chain's own trust status and on the policy for signed code.
#pragma once

#include <windows.h>

#include <wincrypt.h>

// True when the trust errors name nothing but validity periods: a certificate
// outside its period, or one whose period does not nest in its issuer's. Any
// other error bit, known today or added later, refuses. Pure.
bool OnlyValidityPeriodErrors(DWORD errorStatus);

// True when the chain built for code signing, through the certificates that
// the signature carries, is one complete chain up to a trusted root in which
// every certificate is sound (validity periods aside: old signed programs
// must still start), and the Authenticode policy agrees. Revocation is not
// checked, as that needs the network.
bool SignerChainIsTrusted(PCCERT_CONTEXT signer, HCERTSTORE messageStore);
