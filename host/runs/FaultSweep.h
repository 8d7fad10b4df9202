// What both fault runs (the plug-in's, FaultRun.h, and the host door's,
// DoorFaultRun.h) do alike around their own cases: each case run unfailed,
// then with the 1st, 2nd, ... call of every kind it reaches failed, each
// failed run followed by an unfailed one that must answer as the first; the
// checks after every run; the faults printed with the command that repeats
// them; the machine policy, the program copies and the totals of the run.
#pragma once

#include "host/browser/BrowserHost.h"
#include "host/runs/FaultOptions.h"
#include "host/runs/RunSupport.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace nphost {

struct Envelope;

class FaultSweep {
public:
  // `title` starts the run's lines ("faults"); `flag` is its option of
  // nphost ("--faults"); `library` the path it was given; `nextAnswered`
  // words an unfailed run that answered otherwise ("the next call answered").
  FaultSweep(const FaultOptions &options, std::string title, std::string flag,
             const std::wstring &library, std::string nextAnswered);
  ~FaultSweep();
  FaultSweep(const FaultSweep &) = delete;
  FaultSweep &operator=(const FaultSweep &) = delete;

  const FaultOptions &Options() const { return m_options; }
  ScratchCopies &Scratch() { return m_scratch; }

  // The run's folder "<temp>\<prefix><process id>" with a copy of each
  // fixture (a path under --fixtures) as its name, the copies' paths by name
  // in `path`; the record file a started program writes, named to it.
  bool CopyFixtures(
      const std::wstring &prefix,
      const std::vector<std::pair<const wchar_t *, const wchar_t *>> &copies,
      std::map<std::wstring, std::wstring> &path, std::string &error);
  // Adds `origin` by machine policy for the run; removed at the end.
  bool WritePolicy(const std::string &origin, std::string &error);

  // One run: `kind` failed at `at` (nothing when `kind` is empty); what was
  // wrong, empty when every check held; the answer shown; whether the
  // failure was reached.
  using CaseRun = std::function<std::string(
      const std::string &kind, long at, std::string &shown, bool &injected)>;
  // Every failure point of the case in turn, as the options select them,
  // then its line.
  void Sweep(const std::string &caseName, const CaseRun &run);
  void Fault(const std::string &caseName, const std::string &kind, long at,
             const std::string &what);

  // Around a run's call: before it, the run counted, the ledger noted and
  // the failure planned; after it, whether the failure was reached and how
  // many programs were created (a failed creation not counted), with the
  // counts of calls kept for the sweep and reset.
  void BeginRun(const std::string &kind, long at);
  bool EndRun(const std::string &kind, long &created);
  // A started program must record `tail` and end; empty when not started.
  std::string CheckStart(bool started, const std::string &tail,
                         const std::wstring &checked) const;
  // The run's `faults` that are not empty and what it left behind besides
  // the file `checked`, joined; empty when nothing was wrong.
  std::string Verdict(const std::vector<std::string> &faults,
                      const std::wstring &checked) const;

  // The machine's identifiers with SHA-512 and with SHA-1.
  void SetIdentifiers(const std::string &sha512, const std::string &sha1);
  // What was wrong with an answer of GetMachineID, or of a program start.
  std::string JudgeIdentifier(const Envelope &envelope) const;
  static std::string JudgeStart(const Envelope &envelope, bool started);

  // At the end: the failures injected and the run's totals, `served` naming
  // its runs ("calls"); then the ledger, the policy and the copies, a fault
  // found `when` ("at the end"). The exit code: 0 when every check held.
  void PrintTotals(const std::string &served) const;
  int Finish(const std::string &when);

private:
  const FaultOptions &m_options;
  const std::string m_title;
  const std::string m_replay;
  const std::string m_nextAnswered;
  ScratchCopies m_scratch;
  std::wstring m_record;
  bool m_policyWritten = false;
  Ledger m_before;
  std::map<std::string, long> m_counts; // kind -> calls in the last run
  std::string m_identifier, m_sha1Identifier;
  std::size_t m_runs = 0;
  std::size_t m_faults = 0;
};

} // namespace nphost
