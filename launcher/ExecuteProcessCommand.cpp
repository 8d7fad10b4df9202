// The ExecuteProcess command: checks the program's publisher, starts it, and
// answers "TRUE" with status 0 or "FALSE" with status 9999.
#include "launcher/ExecuteProcessCommand.h"

#include "bridge/ResultEnvelope.h"
#include "bridge/StatusTable.h"
#include "launcher/CommandLine.h"
#include "launcher/LaunchProcess.h"
#include "launcher/ProgramVerdict.h"

namespace {

// The verdict holds the checked file against writing and deletion until the
// program is created.
bool StartSignedProgram(const ProgramCommandLine &program) {
  const ProgramVerdict verdict = JudgeProgram(program.programPath);
  return verdict.rule == ProgramRule::Starts &&
         LaunchProcess(verdict.path, program.commandLine) == 0;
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
