// The publisher check that guards ExecuteProcess: the platform's verdict on
// the signature and the file digest, then the whole signature judged by the
// check itself.
#include "launcher/FileSigner.h"

#include "common/CryptHandles.h"
#include "common/WinHandles.h"
#include "launcher/Der.h"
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

// Deeper than any signature that can pass: three nested signatures, a time
// stamp in the deepest and its certificates lie some 45 elements deep.
constexpr int kDeepestElement = 64;

// The held program's signed message, read through a handle of the check's
// own beside the caller's hold (both deny writing and deletion to everyone
// else).
struct SignedFile {
  UniqueFileHandle file;
  ImageLayout layout;
  std::vector<unsigned char> message;
};

// Unreadable or Malformed, or Passes when read and well formed throughout.
SignatureRule ReadSignedFile(const std::wstring &filePath, SignedFile &read) {
  read.file.reset(CreateFileW(filePath.c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
  if (!read.file || !ReadImageLayout(read.file.get(), read.layout) ||
      !ReadSignedMessageBytes(read.file.get(), read.layout, read.message))
    return SignatureRule::Unreadable;
  return der::WellFormed({read.message.data(), read.message.size()},
                         kDeepestElement)
             ? SignatureRule::Passes
             : SignatureRule::Malformed;
}

SignatureVerdict JudgeSignedFile(const SignedFile &read,
                                 const std::wstring &expectedSigner) {
  const UniqueCryptProv provider = AcquireVerificationProvider();
  if (!provider)
    return Refused(SignatureRule::Unreadable);
  FILETIME now = {};
  GetSystemTimeAsFileTime(&now);
  SignatureJudge judge(provider.get(), read.file.get(), read.layout,
                       expectedSigner, now);
  return judge.Judge({read.message.data(), read.message.size()});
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
  SignedFile read;
  const SignatureRule rule = ReadSignedFile(filePath, read);
  if (rule != SignatureRule::Passes)
    return Refused(rule);
  return JudgeSignedFile(read, expectedSigner);
}

SignatureVerdict JudgeFileSigner(const std::wstring &filePath,
                                 const std::wstring &expectedSigner) {
  if (filePath.empty())
    return Refused(SignatureRule::Unreadable);
  // Read before the platform parses it: a platform's decoder may crash on
  // malformed DER (Wine's chain engine does on an empty object identifier in
  // a certificate's extension), and the check refuses such a message anyway.
  SignedFile read;
  const SignatureRule rule = ReadSignedFile(filePath, read);
  if (rule != SignatureRule::Passes)
    return Refused(rule);
  if (!PlatformVerifiesSignature(filePath))
    return Refused(SignatureRule::PlatformRefuses);
  return JudgeSignedFile(read, expectedSigner);
}

bool CheckFileSigner(const std::wstring &filePath,
                     const std::wstring &expectedSigner) {
  return JudgeFileSigner(filePath, expectedSigner).rule ==
         SignatureRule::Passes;
}
