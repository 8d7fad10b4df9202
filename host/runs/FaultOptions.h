// The options both fault runs take (the plug-in's, FaultRun.h, and the host
// door's, DoorFaultRun.h), and what they print and check alike after each
// run.
#pragma once

#include "host/browser/BrowserHost.h"
#include "host/runs/RunSupport.h"

#include <string>
#include <vector>

namespace nphost {

struct FaultOptions {
  std::wstring fixtures;
  std::string fixturesText; // as given, for the replay line
  std::string onlyCase;
  std::string onlyKind;
  long onlyAt = 0;
  bool verbose = false;
};

// --fixtures DIR (required), --case NAME, --kind KIND, --at N, --verbose.
bool ParseFaultOptions(const std::vector<std::string> &args,
                       FaultOptions &options, std::string &error);

// One line for a fault: the case, the call failed (none when `kind` is
// empty), what was wrong, and `replay`, the command that repeats it, to which
// the kind and the call's number are added.
void PrintFault(const std::string &caseName, const std::string &kind, long at,
                const std::string &what, std::string replay);

// The count of failures injected per kind so far, a line each; the total.
long PrintInjectedFailures();

// A started test program must record a command line ending in `tail`, then
// end and let go of `checked`. What was wrong; empty when it did. The record
// is deleted.
std::string AwaitStartedProgram(const std::wstring &record,
                                const std::string &tail,
                                const std::wstring &checked);

// Removes the run's machine policy and its program copies; each that fails
// is a fault, printed. Returns how many.
std::size_t CleanUpAfterFaultRun(ScratchCopies &scratch);

// What a call left behind: a ledger other than `before`, the thread's COM
// state changed, `checked` (when not empty) still held.
std::vector<std::string> LeftBehind(const Ledger &before,
                                    const std::wstring &checked);

} // namespace nphost
