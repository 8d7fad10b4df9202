// The sweep both fault runs share, and the checks, lines and clean-up around
// it.
#include "host/runs/FaultSweep.h"

#include "host/accounting/Interception.h"
#include "host/runs/EnvelopeCheck.h"
#include "host/util/HostText.h"

#include <windows.h>

namespace nphost {
namespace {

// One line for a fault: the case, the call failed (none when `kind` is
// empty), what was wrong, and `replay`, the command that repeats it, to which
// the kind and the call's number are added.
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

// The count of failures injected per kind so far, a line each; the total.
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

// What a call left behind: a ledger other than `before`, the thread's COM
// state changed, `checked` (when not empty) still held.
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

} // namespace

FaultSweep::FaultSweep(const FaultOptions &options, std::string title,
                       std::string flag, const std::wstring &library,
                       std::string nextAnswered)
    : m_options(options), m_title(std::move(title)),
      m_replay("nphost \"" + Utf8ForMessage(library) + "\" " + flag +
               " --fixtures \"" + options.fixturesText + "\" --case "),
      m_nextAnswered(std::move(nextAnswered)) {}

FaultSweep::~FaultSweep() {
  if (m_policyWritten)
    RemoveOriginPolicy(HKEY_LOCAL_MACHINE);
}

bool FaultSweep::CopyFixtures(
    const std::wstring &prefix,
    const std::vector<std::pair<const wchar_t *, const wchar_t *>> &copies,
    std::map<std::wstring, std::wstring> &path, std::string &error) {
  if (!m_scratch.Make(prefix, error))
    return false;
  for (const auto &copy : copies) {
    path[copy.second] =
        m_scratch.Copy(m_options.fixtures + copy.first, copy.second, error);
    if (path[copy.second].empty())
      return false;
  }
  m_record = m_scratch.PathOf(L"record.txt");
  // Inherited by the started test program, which records itself there.
  SetEnvironmentVariableW(L"PALOMIR_RECORD_FILE", m_record.c_str());
  return true;
}

bool FaultSweep::WritePolicy(const std::string &origin, std::string &error) {
  m_policyWritten = true;
  if (!WriteOriginPolicy(HKEY_LOCAL_MACHINE, {Widen(origin)})) {
    error = "the machine policy could not be written";
    return false;
  }
  return true;
}

void FaultSweep::Sweep(const std::string &caseName, const CaseRun &run) {
  // The unfailed run: its answer and how often it calls each kind.
  std::string normal;
  bool injected = false;
  std::string what = run("", 0, normal, injected);
  if (!what.empty()) {
    Fault(caseName, "", 0, what);
    return;
  }
  const std::map<std::string, long> counts = m_counts;
  const std::size_t runsBefore = m_runs, faultsBefore = m_faults;
  // A run that shows nothing leaves the last answer shown.
  std::string shown = normal;
  for (const std::string &kind : FailableKinds()) {
    if (!m_options.onlyKind.empty() && kind != m_options.onlyKind)
      continue;
    // A kind the unfailed run never reaches would not be reached failed.
    if (counts.at(kind) == 0 && m_options.onlyAt == 0)
      continue;
    for (long at = m_options.onlyAt ? m_options.onlyAt : 1;; ++at) {
      what = run(kind, at, shown, injected);
      if (m_options.verbose)
        Print("  " + caseName + ", call " + std::to_string(at) + " of " + kind +
              (injected ? " failed: " : " not reached: ") + shown);
      if (!what.empty())
        Fault(caseName, kind, at, what);
      // The next run, with nothing failed, answers as the first.
      if (injected) {
        std::string next;
        bool none = false;
        std::string nextWhat = run("", 0, next, none);
        if (nextWhat.empty() && next != normal)
          nextWhat = m_nextAnswered + " " + next + ", not " + normal;
        if (!nextWhat.empty())
          Fault(caseName, kind, at, "after it, " + nextWhat);
      }
      if (!injected || m_options.onlyAt)
        break;
    }
  }
  Print(caseName + ": " + std::to_string(m_runs - runsBefore) + " runs, " +
        std::to_string(m_faults - faultsBefore) +
        " faults; unfailed: " + normal);
}

void FaultSweep::Fault(const std::string &caseName, const std::string &kind,
                       long at, const std::string &what) {
  ++m_faults;
  PrintFault(caseName, kind, at, what, m_replay + caseName);
}

void FaultSweep::BeginRun(const std::string &kind, long at) {
  ++m_runs;
  m_before = CurrentLedger();
  ResetCalls();
  if (!kind.empty())
    FailCalls(kind, at);
}

bool FaultSweep::EndRun(const std::string &kind, long &created) {
  const bool injected = FailureInjected();
  for (const std::string &counted : FailableKinds())
    m_counts[counted] = CallCount(counted);
  created = CallCount("CreateProcessW") -
            (kind == "CreateProcessW" && injected ? 1 : 0);
  ResetCalls();
  return injected;
}

// The run waits for a started program to end, as it holds its file while it
// runs.
std::string FaultSweep::CheckStart(bool started, const std::string &tail,
                                   const std::wstring &checked) const {
  if (!started)
    return "";
  std::string what;
  std::string recorded;
  if (!WaitFor(
          [&] {
            recorded = ReadWholeFile(m_record);
            return recorded.size() >= tail.size() &&
                   recorded.compare(recorded.size() - tail.size(), tail.size(),
                                    tail) == 0;
          },
          60))
    what = "the started program recorded \"" + recorded + "\", not \"" + tail +
           "\"";
  DeleteFileW(m_record.c_str());
  if (!WaitFor([&] { return NoHandleHeld(checked); }, 60))
    what += (what.empty() ? "" : "; ") +
            std::string("the started program did not end");
  return what;
}

std::string FaultSweep::Verdict(const std::vector<std::string> &faults,
                                const std::wstring &checked) const {
  std::vector<std::string> all = faults;
  for (const std::string &left : LeftBehind(m_before, checked))
    all.push_back(left);
  std::string what;
  for (const std::string &fault : all)
    if (!fault.empty())
      what += (what.empty() ? "" : "; ") + fault;
  return what;
}

void FaultSweep::SetIdentifiers(const std::string &sha512,
                                const std::string &sha1) {
  m_identifier = sha512;
  m_sha1Identifier = sha1;
}

std::string FaultSweep::JudgeIdentifier(const Envelope &envelope) const {
  if (envelope.status == 0 && envelope.result != m_identifier &&
      envelope.result != m_sha1Identifier)
    return "an identifier that is not this machine's: " + envelope.result;
  if (envelope.status != 0 && !IsMachineIdFailureText(envelope.result))
    return "a failure text GetMachineID never gives: " + envelope.result;
  return "";
}

std::string FaultSweep::JudgeStart(const Envelope &envelope, bool started) {
  if (envelope.result == "TRUE" && !started)
    return "TRUE, but no program was created";
  if (envelope.result == "FALSE" && started)
    return "FALSE, but the program was created";
  return "";
}

void FaultSweep::PrintTotals(const std::string &served) const {
  const long total = PrintInjectedFailures();
  Print(m_title + ": " + std::to_string(m_runs) + " " + served + ", " +
        std::to_string(total) + " failures injected, " +
        std::to_string(m_faults) + " faults");
}

int FaultSweep::Finish(const std::string &when) {
  if (!LedgerClean()) {
    Print("FAULT " + when + ": " + DescribeLedger(CurrentLedger()));
    ++m_faults;
  }
  m_policyWritten = false;
  if (!RemoveOriginPolicy(HKEY_LOCAL_MACHINE)) {
    Print("FAULT: the machine policy could not be removed at the end");
    ++m_faults;
  }
  if (!m_scratch.Remove()) {
    Print("FAULT: the program copies could not be deleted at the end");
    ++m_faults;
  }
  Print(m_title + (m_faults ? " FAILED" : " passed"));
  return m_faults ? 2 : 0;
}

} // namespace nphost
