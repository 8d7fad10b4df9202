// The ExecuteProcess command: checks the program's publisher, starts it, and
// answers "TRUE" with status 0 or "FALSE" with status 9999.
#include "launcher/ExecuteProcessCommand.h"

#include "bridge/ResultEnvelope.h"
#include "bridge/StatusTable.h"
#include "common/WinHandles.h"
#include "launcher/CommandLine.h"
#include "launcher/FileSigner.h"
#include "launcher/LaunchProcess.h"
#include "launcher/ProgramImage.h"
#include "launcher/ProgramPath.h"

#include <windows.h>

namespace {

bool StartSignedProgram(const ProgramCommandLine &program) {
  // Decided on the text before anything opens it: opening a server's file
  // would hand the user's credentials to that server.
  const std::wstring path = ProgramPathToStart(program.programPath);
  if (path.empty())
    return false;
  // Held open for reading, denying writes and deletion to everyone else, from
  // before the check until the program is created; the full path judged above
  // is the one opened, checked and started: the file started is the file
  // checked.
  UniqueFileHandle held(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!held)
    return false;
  // Only a file on disk can be a program. A device such as a serial port
  // ("COM1", "AUX") opens, but the signature reader's first read of it waits
  // for data forever, freezing the page's thread.
  if (GetFileType(held.get()) != FILE_TYPE_DISK)
    return false;
  if (!IsProgramImageWithBareSignature(held.get()) ||
      !CheckFileSigner(path, ExpectedSignerName))
    return false;
  return LaunchProcess(path, program.commandLine) == 0;
}

} // namespace

std::wstring ExecuteProcess(const CCallArguments &args) {
  ProgramCommandLine program;
  const bool started = HasProgramArguments(args) &&
                       BuildCommandLine(args, program) &&
                       StartSignedProgram(program);
  if (started)
    return BuildResultEnvelope(L"TRUE", StatusSuccess());
  return BuildResultEnvelope(L"FALSE", StatusUnknownError());
}
