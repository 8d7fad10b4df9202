// Building and judging the chain of the signer's certificate.
#include "launcher/SignerChain.h"

#include "common/CryptHandles.h"

namespace {

constexpr DWORD kValidityPeriodErrors = CERT_TRUST_IS_NOT_TIME_VALID |
                                        CERT_TRUST_IS_NOT_TIME_NESTED |
                                        CERT_TRUST_CTL_IS_NOT_TIME_VALID;

// The policy's verdict alone is not enough: on some platforms it accepts a
// chain that ends at an issuer nobody has (a partial chain) or runs through
// an end-entity certificate acting as a CA. The chain's own status reports
// both, for the chain as a whole and for each certificate in it.
bool ChainStatusIsSound(const CERT_CHAIN_CONTEXT &chain) {
  if (!OnlyValidityPeriodErrors(chain.TrustStatus.dwErrorStatus) ||
      chain.cChain != 1 || chain.rgpChain == nullptr ||
      chain.rgpChain[0] == nullptr)
    return false;
  const CERT_SIMPLE_CHAIN &simple = *chain.rgpChain[0];
  if (!OnlyValidityPeriodErrors(simple.TrustStatus.dwErrorStatus) ||
      simple.cElement == 0 || simple.rgpElement == nullptr)
    return false;
  for (DWORD i = 0; i < simple.cElement; ++i) {
    const CERT_CHAIN_ELEMENT *element = simple.rgpElement[i];
    if (element == nullptr ||
        !OnlyValidityPeriodErrors(element->TrustStatus.dwErrorStatus))
      return false;
  }
  return true;
}

bool AuthenticodePolicyAccepts(PCCERT_CHAIN_CONTEXT chain) {
  CERT_CHAIN_POLICY_PARA policyPara = {};
  policyPara.cbSize = sizeof(policyPara);
  policyPara.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_NOT_TIME_VALID_FLAGS;
  CERT_CHAIN_POLICY_STATUS policyStatus = {};
  policyStatus.cbSize = sizeof(policyStatus);
  return CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE, chain,
                                          &policyPara, &policyStatus) &&
         policyStatus.dwError == ERROR_SUCCESS;
}

} // namespace

bool OnlyValidityPeriodErrors(DWORD errorStatus) {
  return (errorStatus & ~kValidityPeriodErrors) == 0;
}

bool SignerChainIsTrusted(PCCERT_CONTEXT signer, HCERTSTORE messageStore) {
  // A certificate without an extended key usage serves every purpose, code
  // signing included; one whose usages leave code signing out is flagged.
  char codeSigning[] = szOID_PKIX_KP_CODE_SIGNING;
  LPSTR usages[] = {codeSigning};
  CERT_CHAIN_PARA chainPara = {};
  chainPara.cbSize = sizeof(chainPara);
  chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
  chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;

  // No revocation flag: nothing is fetched, and no "revocation unknown" bit
  // can appear; a revocation the engine knows of still refuses.
  UniqueCertChainContext chain;
  if (!CertGetCertificateChain(nullptr, signer, nullptr, messageStore,
                               &chainPara, 0, nullptr, chain.put()) ||
      !chain)
    return false;
  return ChainStatusIsSound(*chain.get()) &&
         AuthenticodePolicyAccepts(chain.get());
}
