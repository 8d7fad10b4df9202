// The fault runs' shared options, fault lines and after-call checks.
#include "host/runs/FaultOptions.h"

#include "host/accounting/Interception.h"
#include "host/runs/RunSupport.h"

#include <windows.h>

#include <cstdlib>

namespace nphost {

bool ParseFaultOptions(const std::vector<std::string> &args,
                       FaultOptions &options, std::string &error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--fixtures" && hasValue) {
      options.fixturesText = args[++i];
      options.fixtures = Widen(options.fixturesText);
    } else if (arg == "--case" && hasValue) {
      options.onlyCase = args[++i];
    } else if (arg == "--kind" && hasValue) {
      options.onlyKind = args[++i];
    } else if (arg == "--at" && hasValue) {
      options.onlyAt = std::strtol(args[++i].c_str(), nullptr, 10);
      if (options.onlyAt < 1) {
        error = "--at takes a call number from 1";
        return false;
      }
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else {
      error = "unknown fault-run option " + arg;
      return false;
    }
  }
  if (options.fixtures.empty()) {
    error = "--fixtures DIR is required (the folder of the test programs)";
    return false;
  }
  if (!options.onlyKind.empty() && !IsFailableKind(options.onlyKind)) {
    error = "no kind of call named " + options.onlyKind;
    return false;
  }
  return true;
}

void PrintFault(const std::string &caseName, const std::string &kind, long at,
                const std::string &what, std::string replay) {
  if (!kind.empty())
    replay += " --kind " + kind + " --at " + std::to_string(at);
  Print("FAULT " + caseName +
        (kind.empty()
             ? std::string(", nothing failed")
             : ", call " + std::to_string(at) + " of " + kind + " failed") +
        ": " + what + "\n  replay: " + replay);
}

long PrintInjectedFailures() {
  Print("injected failures per kind:");
  long total = 0;
  for (const std::string &kind : FailableKinds()) {
    const long count = InjectedFailures(kind);
    total += count;
    if (count)
      Print("  " + kind + ": " + std::to_string(count));
  }
  return total;
}

std::string AwaitStartedProgram(const std::wstring &record,
                                const std::string &tail,
                                const std::wstring &checked) {
  std::string what;
  std::string recorded;
  if (!WaitFor(
          [&] {
            recorded = ReadWholeFile(record);
            return recorded.size() >= tail.size() &&
                   recorded.compare(recorded.size() - tail.size(), tail.size(),
                                    tail) == 0;
          },
          60))
    what = "the started program recorded \"" + recorded + "\", not \"" + tail +
           "\"";
  DeleteFileW(record.c_str());
  if (!WaitFor([&] { return NoHandleHeld(checked); }, 60))
    what += (what.empty() ? "" : "; ") +
            std::string("the started program did not end");
  return what;
}

std::size_t CleanUpAfterFaultRun(ScratchCopies &scratch) {
  std::size_t faults = 0;
  if (!RemoveOriginPolicy(HKEY_LOCAL_MACHINE)) {
    Print("FAULT: the machine policy could not be removed at the end");
    ++faults;
  }
  if (!scratch.Remove()) {
    Print("FAULT: the program copies could not be deleted at the end");
    ++faults;
  }
  return faults;
}

std::vector<std::string> LeftBehind(const Ledger &before,
                                    const std::wstring &checked) {
  std::vector<std::string> faults;
  const Ledger after = CurrentLedger();
  if (after != before) {
    const std::string held = DescribeHeldResources();
    faults.push_back("the ledger changed: " + DescribeLedger(after) +
                     (held.empty() ? "" : " (held: " + held + ")"));
  }
  if (ComProbe() != S_OK)
    faults.push_back("the thread's COM initialisation changed");
  if (!checked.empty() && !NoHandleHeld(checked))
    faults.push_back("the checked file is still held");
  return faults;
}

} // namespace nphost
