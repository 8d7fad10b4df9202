// The checks before a program starts, in order, each refusing on its own.
#include "launcher/ProgramVerdict.h"

#include "launcher/FileSigner.h"
#include "launcher/ProgramImage.h"
#include "launcher/ProgramPath.h"

#include <windows.h>

#include <utility>

namespace {

ProgramVerdict Refused(ProgramVerdict verdict, ProgramRule rule) {
  verdict.rule = rule;
  return verdict;
}

} // namespace

ProgramVerdict JudgeProgram(const std::wstring &given) {
  ProgramVerdict verdict;
  // Decided on the text before anything opens it: opening a server's file
  // would hand the user's credentials to that server.
  const std::wstring full = FullPathOf(given);
  if (full.empty() || !IsLocalDrivePath(given, full))
    return Refused(std::move(verdict), ProgramRule::NotOnALocalDrive);
  if (NamesBatchFile(full))
    return Refused(std::move(verdict), ProgramRule::BatchFileName);
  // The full path judged above is the one opened, checked and started.
  verdict.held.reset(CreateFileW(full.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                 nullptr));
  if (!verdict.held)
    return Refused(std::move(verdict), ProgramRule::CannotOpen);
  // Only a file on disk can be a program. A device such as a serial port
  // ("COM1", "AUX") opens, but the signature reader's first read of it waits
  // for data forever, freezing the page's thread.
  if (GetFileType(verdict.held.get()) != FILE_TYPE_DISK)
    return Refused(std::move(verdict), ProgramRule::NotAFileOnDisk);
  switch (JudgeProgramImage(verdict.held.get())) {
  case ImageKind::ProgramWithBareSignature:
    break;
  case ImageKind::NotAProgram:
    return Refused(std::move(verdict), ProgramRule::NotAProgram);
  case ImageKind::Unsigned:
    return Refused(std::move(verdict), ProgramRule::NotSigned);
  default:
    return Refused(std::move(verdict), ProgramRule::BytesBesideTheSignature);
  }
  verdict.signature = JudgeFileSigner(full, ExpectedSignerName);
  if (verdict.signature.rule != SignatureRule::Passes)
    return Refused(std::move(verdict), ProgramRule::Signature);
  verdict.path = full;
  return verdict;
}
