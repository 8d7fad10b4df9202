// The publisher check that guards ExecuteProcess: the platform's verdict on
// the signature and the file digest, then the whole signature judged by the
// check itself.
#include "launcher/FileSigner.h"

#include "common/CryptHandles.h"
#include "common/WinHandles.h"
#include "launcher/Digest.h"
#include "launcher/ProgramImage.h"
#include "launcher/SignatureJudge.h"

#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <vector>

const wchar_t ExpectedSignerName[] = L"Palomir Ltd.";

namespace {

SignatureVerdict Refused(SignatureRule rule) {
  SignatureVerdict verdict;
  verdict.rule = rule;
  return verdict;
}

} // namespace

// No UI, no revocation check and no retrieval from the network. A certificate
// outside its validity period is left to the judge (Windows reports it while
// Wine does not, and XP does not know RFC 3161 time stamps); everything else
// the platform refuses is refused. Which certificate it checked the signature
// with, and what it made of the rest of the signature, is its own choice: the
// judge decides those for itself.
LONG PlatformSignatureStatus(const std::wstring &filePath) {
  WINTRUST_FILE_INFO fileInfo = {};
  fileInfo.cbStruct = sizeof(fileInfo);
  fileInfo.pcwszFilePath = filePath.c_str();

  WINTRUST_DATA trustData = {};
  trustData.cbStruct = sizeof(trustData);
  trustData.dwUIChoice = WTD_UI_NONE;
  trustData.fdwRevocationChecks = WTD_REVOKE_NONE;
  trustData.dwUnionChoice = WTD_CHOICE_FILE;
  trustData.pFile = &fileInfo;
  // Ignore: WinVerifyTrust keeps no state for a later close call.
  trustData.dwStateAction = WTD_STATEACTION_IGNORE;
  trustData.dwProvFlags =
      WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;

  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  return WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action,
                        &trustData);
}

bool PlatformVerifiesSignature(const std::wstring &filePath) {
  const LONG status = PlatformSignatureStatus(filePath);
  return status == ERROR_SUCCESS || status == static_cast<LONG>(CERT_E_EXPIRED);
}

SignatureVerdict JudgeEmbeddedSignature(const std::wstring &filePath,
                                        const std::wstring &expectedSigner) {
  // A handle of the check's own, reading beside the caller's hold: both deny
  // writing and deletion to everyone else.
  const UniqueFileHandle file(
      CreateFileW(filePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ImageLayout layout;
  std::vector<unsigned char> message;
  if (!file || !ReadImageLayout(file.get(), layout) ||
      !ReadSignedMessageBytes(file.get(), layout, message))
    return Refused(SignatureRule::Unreadable);
  const UniqueCryptProv provider = AcquireVerificationProvider();
  if (!provider)
    return Refused(SignatureRule::Unreadable);
  FILETIME now = {};
  GetSystemTimeAsFileTime(&now);
  SignatureJudge judge(provider.get(), file.get(), layout, expectedSigner, now);
  return judge.Judge({message.data(), message.size()});
}

SignatureVerdict JudgeFileSigner(const std::wstring &filePath,
                                 const std::wstring &expectedSigner) {
  if (filePath.empty())
    return Refused(SignatureRule::Unreadable);
  if (!PlatformVerifiesSignature(filePath))
    return Refused(SignatureRule::PlatformRefuses);
  return JudgeEmbeddedSignature(filePath, expectedSigner);
}

bool CheckFileSigner(const std::wstring &filePath,
                     const std::wstring &expectedSigner) {
  return JudgeFileSigner(filePath, expectedSigner).rule ==
         SignatureRule::Passes;
}
