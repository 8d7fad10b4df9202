// Building and judging the chain of a signer's certificate.
#include "launcher/SignerChain.h"

#include "launcher/Der.h"

#include <cstring>
#include <utility>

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
    if (element == nullptr || element->pCertContext == nullptr ||
        !OnlyValidityPeriodErrors(element->TrustStatus.dwErrorStatus))
      return false;
  }
  return true;
}

int CompareTimes(const FILETIME &a, const FILETIME &b) {
  const ULONGLONG left =
      (static_cast<ULONGLONG>(a.dwHighDateTime) << 32) | a.dwLowDateTime;
  const ULONGLONG right =
      (static_cast<ULONGLONG>(b.dwHighDateTime) << 32) | b.dwLowDateTime;
  return left < right ? -1 : (left > right ? 1 : 0);
}

bool PolicyAccepts(PCCERT_CHAIN_CONTEXT chain, ChainPurpose purpose) {
  CERT_CHAIN_POLICY_PARA policyPara = {};
  policyPara.cbSize = sizeof(policyPara);
  policyPara.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_NOT_TIME_VALID_FLAGS;
  CERT_CHAIN_POLICY_STATUS policyStatus = {};
  policyStatus.cbSize = sizeof(policyStatus);
  const LPCSTR policy = purpose == ChainPurpose::CodeSigning
                            ? CERT_CHAIN_POLICY_AUTHENTICODE
                            : CERT_CHAIN_POLICY_BASE;
  return CertVerifyCertificateChainPolicy(policy, chain, &policyPara,
                                          &policyStatus) &&
         policyStatus.dwError == ERROR_SUCCESS;
}

bool EveryCertificateValidAt(const CERT_SIMPLE_CHAIN &simple,
                             const FILETIME &time) {
  for (DWORD i = 0; i < simple.cElement; ++i) {
    if (!CertificateValidAt(simple.rgpElement[i]->pCertContext, time))
      return false;
  }
  return true;
}

} // namespace

bool OnlyValidityPeriodErrors(DWORD errorStatus) {
  return (errorStatus & ~kValidityPeriodErrors) == 0;
}

ChainVerdict JudgeChainAt(PCCERT_CONTEXT certificate, HCERTSTORE store,
                          ChainPurpose purpose, const FILETIME &time,
                          UniqueCertChainContext &trusted) {
  // A certificate without an extended key usage serves every purpose; one
  // whose usages leave the purpose out is flagged.
  char codeSigning[] = szOID_PKIX_KP_CODE_SIGNING;
  char timeStamping[] = szOID_PKIX_KP_TIMESTAMP_SIGNING;
  LPSTR usages[] = {purpose == ChainPurpose::CodeSigning ? codeSigning
                                                         : timeStamping};
  CERT_CHAIN_PARA chainPara = {};
  chainPara.cbSize = sizeof(chainPara);
  chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
  chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;

  // No revocation flag: nothing is fetched, and no "revocation unknown" bit
  // can appear; a revocation the engine knows of still refuses.
  FILETIME at = time;
  UniqueCertChainContext chain;
  if (!CertGetCertificateChain(nullptr, certificate, &at, store, &chainPara, 0,
                               nullptr, chain.put()) ||
      !chain || !ChainStatusIsSound(*chain.get()) ||
      !PolicyAccepts(chain.get(), purpose))
    return ChainVerdict::NotTrusted;
  const CERT_SIMPLE_CHAIN &simple = *chain.get()->rgpChain[0];
  if (!EveryCertificateValidAt(simple, time))
    return ChainVerdict::NotValidAtTime;
  trusted = std::move(chain);
  return ChainVerdict::Trusted;
}

bool IsLaterThan(const FILETIME &a, const FILETIME &b) {
  return CompareTimes(a, b) > 0;
}

bool CertificateValidAt(PCCERT_CONTEXT certificate, const FILETIME &time) {
  const CERT_INFO &info = *certificate->pCertInfo;
  return CompareTimes(info.NotBefore, time) <= 0 &&
         CompareTimes(time, info.NotAfter) <= 0;
}

bool NamesExtendedKeyUsage(PCCERT_CONTEXT certificate, const char *usage) {
  // The decoded certificate's own list: a lookup that cannot fail.
  const CERT_INFO &info = *certificate->pCertInfo;
  const CERT_EXTENSION *extension = nullptr;
  for (DWORD i = 0; i < info.cExtension && extension == nullptr; ++i) {
    if (std::strcmp(info.rgExtension[i].pszObjId, szOID_ENHANCED_KEY_USAGE) ==
        0)
      extension = &info.rgExtension[i];
  }
  DerElement usages;
  if (extension == nullptr ||
      !der::Whole({extension->Value.pbData, extension->Value.cbData},
                  der::kSequence, usages))
    return false;
  DerBytes rest = usages.value;
  while (rest.size > 0) {
    DerElement oid;
    if (!der::Take(rest, der::kOid, oid))
      return false;
    if (der::OidIs(oid.value, usage))
      return true;
  }
  return false;
}
