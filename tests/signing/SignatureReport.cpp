// Reports how Windows sees a signed file, for the release tests to compare with
// what the build signed it with: whether WinVerifyTrust accepts it, how many
// signers it has, the first signer's subject and issuer, whether that
// certificate chains to a trusted root (and which), and whether the signature
// carries a time-stamp. Usage: signaturereport FILE; one "name: value" line
// each.
#include "common/CryptHandles.h"
#include "common/WinHandles.h"

#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Runs the generic Authenticode action with no UI, no revocation checks and cache-only URL
// retrieval, so verification makes no network fetch; the returned LONG is printed as is, and 0
// means accepted.
LONG VerifyTrust(const wchar_t *path) {
  WINTRUST_FILE_INFO fileInfo = {};
  fileInfo.cbStruct = sizeof(fileInfo);
  fileInfo.pcwszFilePath = path;
  WINTRUST_DATA trustData = {};
  trustData.cbStruct = sizeof(trustData);
  trustData.dwUIChoice = WTD_UI_NONE;
  trustData.fdwRevocationChecks = WTD_REVOKE_NONE;
  trustData.dwUnionChoice = WTD_CHOICE_FILE;
  trustData.pFile = &fileInfo;
  // With the ignore state action, no state data is kept, so no second close call is needed.
  trustData.dwStateAction = WTD_STATEACTION_IGNORE;
  trustData.dwProvFlags =
      WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  return WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action,
                        &trustData);
}

// The first call returns the length including the terminator; the vector holds at least one char
// so data() is valid even for a zero length. Flags 0 gives the subject's name, and
// CERT_NAME_ISSUER_FLAG gives the issuer's.
std::string Name(PCCERT_CONTEXT certificate, DWORD flags) {
  const DWORD length = CertGetNameStringA(
      certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, flags, nullptr, nullptr, 0);
  std::vector<char> name(length ? length : 1);
  CertGetNameStringA(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, flags, nullptr,
                     name.data(), length);
  return name.data();
}

// A size query followed by a fill; a failure or a zero size gives an empty vector, which callers
// read as "absent". Index 0 selects the first signer for per-signer parameters.
std::vector<BYTE> MessageParam(HCRYPTMSG message, DWORD param) {
  DWORD size = 0;
  if (!CryptMsgGetParam(message, param, 0, nullptr, &size) || size == 0)
    return {};
  std::vector<BYTE> data(size);
  if (!CryptMsgGetParam(message, param, 0, data.data(), &size))
    return {};
  return data;
}

// An RFC 3161 time-stamp, or a legacy counter-signature, among the first
// signer's unsigned attributes.
bool HasTimestamp(const CMSG_SIGNER_INFO &signer) {
  for (DWORD i = 0; i < signer.UnauthAttrs.cAttr; ++i) {
    const std::string oid = signer.UnauthAttrs.rgAttr[i].pszObjId;
    if (oid == "1.3.6.1.4.1.311.3.3.1" || oid == szOID_RSA_counterSign)
      return true;
  }
  return false;
}

// Builds the signer's chain with the message's own certificates as an extra store and code signing
// as the required usage, then prints the masked error status, the root's name and the Authenticode
// policy result.
void ReportChain(PCCERT_CONTEXT signer, HCERTSTORE messageStore) {
  char codeSigning[] = szOID_PKIX_KP_CODE_SIGNING;
  LPSTR usages[] = {codeSigning};
  CERT_CHAIN_PARA chainPara = {};
  chainPara.cbSize = sizeof(chainPara);
  chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
  chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  UniqueCertChainContext chain;
  // When no chain can be built, the root and policy lines are left out.
  if (!CertGetCertificateChain(nullptr, signer, nullptr, messageStore,
                               &chainPara, 0, nullptr, chain.put()) ||
      !chain) {
    std::printf("chain: none\n");
    return;
  }
  // Time validity aside, as the publisher check does.
  const DWORD timeBits =
      CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_NOT_TIME_NESTED;
  std::printf("chain: 0x%lx\n",
              static_cast<unsigned long>(
                  chain.get()->TrustStatus.dwErrorStatus & ~timeBits));
  // The last element of the first simple chain is the certificate the chain ends at, reported as
  // the root.
  const CERT_SIMPLE_CHAIN *simple = chain.get()->rgpChain[0];
  std::printf(
      "root: %s\n",
      Name(simple->rgpElement[simple->cElement - 1]->pCertContext, 0).c_str());

  CERT_CHAIN_POLICY_PARA policyPara = {};
  policyPara.cbSize = sizeof(policyPara);
  // The policy is told to ignore time validity as well, matching the bits masked above.
  policyPara.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_NOT_TIME_VALID_FLAGS;
  CERT_CHAIN_POLICY_STATUS policyStatus = {};
  policyStatus.cbSize = sizeof(policyStatus);
  CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE, chain.get(),
                                   &policyPara, &policyStatus);
  std::printf("policy: 0x%lx\n",
              static_cast<unsigned long>(policyStatus.dwError));
}

} // namespace

// Returns 3 for a wrong argument count and 0 otherwise, whatever the verdicts; a later line is
// left out when the data it needs is absent.
int wmain(int argc, wchar_t **argv) {
  if (argc != 2)
    return 3;
  std::printf("WinVerifyTrust: 0x%lx\n",
              static_cast<unsigned long>(VerifyTrust(argv[1])));

  UniqueCryptMsg message;
  UniqueCertStore store;
  // Opens the embedded PKCS#7 signature: store gets the certificates it carries, and message gives
  // access to its parameters.
  if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, argv[1],
                        CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                        CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr, nullptr,
                        nullptr, store.put(), message.put(), nullptr)) {
    // An unsigned file prints only this line after the WinVerifyTrust one.
    std::printf("signature: none (0x%lx)\n", GetLastError());
    return 0;
  }
  const std::vector<BYTE> count =
      MessageParam(message.get(), CMSG_SIGNER_COUNT_PARAM);
  // The count is read only when exactly one DWORD came back; otherwise 0 is printed.
  std::printf("signers: %lu\n",
              count.size() == sizeof(DWORD)
                  ? *reinterpret_cast<const DWORD *>(count.data())
                  : 0ul);

  const std::vector<BYTE> info =
      MessageParam(message.get(), CMSG_SIGNER_INFO_PARAM);
  if (info.empty())
    return 0;
  // The signer info struct points into the same buffer, so info must outlive signerInfo.
  const auto &signerInfo =
      *reinterpret_cast<const CMSG_SIGNER_INFO *>(info.data());
  // Issuer plus serial number is how the signer info identifies its certificate, and
  // CERT_FIND_SUBJECT_CERT matches on those two fields.
  CERT_INFO searchKey = {};
  searchKey.Issuer = signerInfo.Issuer;
  searchKey.SerialNumber = signerInfo.SerialNumber;
  UniqueCertContext signer(
      CertFindCertificateInStore(store.get(), X509_ASN_ENCODING, 0,
                                 CERT_FIND_SUBJECT_CERT, &searchKey, nullptr));
  // When no carried certificate matches, the signer, issuer, timestamp and chain lines are not
  // printed.
  if (!signer)
    return 0;
  std::printf("signer: %s\n", Name(signer.get(), 0).c_str());
  std::printf("issuer: %s\n",
              Name(signer.get(), CERT_NAME_ISSUER_FLAG).c_str());
  std::printf("timestamp: %s\n", HasTimestamp(signerInfo) ? "yes" : "no");
  ReportChain(signer.get(), store.get());
  return 0;
}
