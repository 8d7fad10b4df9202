// The soak: one library, one long-lived page instance for the script calls,
// and short-lived instances in between. Every answer is parsed and every
// resource the plug-in could keep is looked for right after the answer.
#include "host/runs/Soak.h"

#include "common/WinHandles.h"
#include "host/accounting/Interception.h"
#include "host/browser/BrowserHost.h"
#include "host/runs/EnvelopeCheck.h"
#include "host/runs/RunSupport.h"
#include "host/util/HostText.h"
#include "host/util/Measure.h"

#include <windows.h>

#include <objbase.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace nphost {
namespace {

// The most committed memory may grow from the settled baseline to the end of the run: 1 MiB, the
// "bound 1024 KiB" that Run prints.
constexpr std::size_t kAllowedGrowth = 1024 * 1024;
// At most this many calls at each end of a series go into ReportTimes' two medians; a shorter
// series uses half its length, so the first and last windows never overlap.
constexpr std::size_t kTimingWindow = 1000;

// snprintf cuts text longer than 159 characters. Every argument is a double, so callers pass
// counts as doubles and print them with %.0f; arguments the format does not name are ignored.
std::string Format(const char *format, double a, double b = 0, double c = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// How many calls of each kind, full size.
struct Counts {
  std::size_t machineId = 10000;
  std::size_t refused = 10000;
  std::size_t started = 200;
  std::size_t instances = 1000;
  std::size_t denied = 10000; // pages of an origin that may not call
};

// Each count is multiplied by the scale, rounded, raised to its floor and capped at the full
// count; at scale 0.001, for example, GetMachineID gets 10000 × 0.001 = 10, raised to 20, and
// started gets 0.2, rounded to 0, raised to 3.
Counts Scaled(double scale) {
  const Counts full;
  auto scaled = [scale](std::size_t count, std::size_t floor) {
    const auto n = static_cast<std::size_t>(std::llround(count * scale));
    return std::min(count, std::max(n, floor));
  };
  Counts counts;
  counts.machineId = scaled(full.machineId, 20);
  counts.refused = scaled(full.refused, 40);
  counts.started = scaled(full.started, 3);
  counts.instances = scaled(full.instances, 20);
  counts.denied = scaled(full.denied, 40);
  return counts;
}

struct Options {
  std::wstring fixtures;
  double scale = 1;
  bool timingBound = false;
};

// Flags may come in any order, and a repeated one takes its last value; a flag that needs a value
// but comes last falls through to "unknown soak option".
bool ParseOptions(const std::vector<std::string> &args, Options &options,
                  std::string &error) {
  bool timingGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--fixtures" && hasValue) {
      options.fixtures = Widen(args[++i]);
    } else if (arg == "--scale" && hasValue) {
      char *end = nullptr;
      // The whole argument must be a number: a non-null end that stops before the terminating NUL,
      // as in "0.5x", is refused; !(scale > 0) also refuses NaN, zero and negatives.
      options.scale = std::strtod(args[++i].c_str(), &end);
      if (!end || *end || !(options.scale > 0) || options.scale > 1) {
        error = "--scale takes a number in (0, 1]";
        return false;
      }
    } else if (arg == "--timing-bound") {
      options.timingBound = timingGiven = true;
    } else {
      error = "unknown soak option " + arg;
      return false;
    }
  }
  if (options.fixtures.empty()) {
    error = "--fixtures DIR is required (the folder of the test programs)";
    return false;
  }
  // An explicit --timing-bound stands at any scale; without it the bound is on only at a scale of
  // exactly 1.
  if (!timingGiven)
    options.timingBound = options.scale == 1;
  return true;
}

// Counts what went wrong; prints the first few of each kind in full.
class Faults {
public:
  // Every fault counts towards the total, but only the first five of each kind are printed, so a
  // fault repeated on every call does not flood the output.
  void Add(const std::string &kind, const std::string &detail) {
    ++m_total;
    std::size_t &seen = m_byKind[kind];
    if (++seen <= 5)
      Print("FAULT " + kind + ": " + detail);
  }
  std::size_t Total() const { return m_total; }
  // The map keeps its kinds in alphabetical order, so the summary lists them that way.
  void Summary() const {
    for (const auto &entry : m_byKind)
      Print("  " + entry.first + ": " + std::to_string(entry.second));
  }

private:
  std::size_t m_total = 0;
  std::map<std::string, std::size_t> m_byKind;
};

// The program files of the refused and started calls, copied into a folder
// of this run's own.
struct Scratch {
  ScratchCopies copies;
  // Make fills these; missing and record name files that Make does not create.
  std::wstring good, unsigned_, otherSigner, forged, missing, record;

  // The four copies are made in plan order and Make stops at the first that fails, leaving Copy's
  // error; copies made before it stay in `copies` for Remove.
  bool Make(const std::wstring &fixtures, std::string &error) {
    if (!copies.Make(L"nphost-soak-", error))
      return false;
    struct Copy {
      const wchar_t *from;
      const wchar_t *to;
      std::wstring *path;
    };
    const Copy plan[] = {
        {L"\\signed\\good.exe", L"soak-good.exe", &good},
        {L"\\unsigned.exe", L"soak-unsigned.exe", &unsigned_},
        {L"\\signed\\other.exe", L"soak-other.exe", &otherSigner},
        {L"\\signed\\changed-after-signing.exe", L"soak-forged.exe", &forged},
    };
    for (const Copy &copy : plan) {
      *copy.path = copies.Copy(fixtures + copy.from, copy.to, error);
      if (copy.path->empty())
        return false;
    }
    // Nothing is created here: missing is the refused call's absent program, and record is where
    // the started program writes, named through the PALOMIR_RECORD_FILE variable that RunSoak
    // sets.
    missing = copies.PathOf(L"absent.exe");
    record = copies.PathOf(L"record.txt");
    return true;
  }
  bool Remove() { return copies.Remove(); }
};

// Processes alive now whose program file is named `exeName`.
std::size_t RunningCopies(const wchar_t *exeName) {
  // Only the file name of each process's program is compared, without regard to case; 0 when no
  // snapshot can be taken.
  UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot)
    return 0;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  std::size_t count = 0;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry))
    if (lstrcmpiW(entry.szExeFile, exeName) == 0)
      ++count;
  return count;
}

// One run: Run is called once. The library, options and scratch are held by reference and must
// outlive the object.
class Soak {
public:
  Soak(PluginLibrary &library, const Options &options, const Scratch &scratch)
      : m_library(library), m_options(options), m_scratch(scratch),
        m_counts(Scaled(options.scale)) {}

  int Run();

private:
  // The ledger while the page instance is alive: what the page held once it
  // was made (its object, the plug-in's records of it), and nothing else;
  // once it is gone, nothing.
  bool LedgerHoldsOnlyPage(const char *after) {
    // m_pageLedger is taken right after the page instance is made; once m_page is reset, the
    // expected ledger is an empty one.
    const Ledger expected = m_page ? m_pageLedger : Ledger{};
    const Ledger now = CurrentLedger();
    if (now == expected)
      return true;
    const std::string held = DescribeHeldResources();
    m_faults.Add("ledger", std::string("after ") + after + ": " +
                               DescribeLedger(now) +
                               (held.empty() ? "" : " (" + held + ")"));
    return false;
  }

  void CallMachineId(bool timed);
  void CallRefused(std::size_t index, bool timed);
  void CallStarted(std::size_t index, bool timed);
  void CycleInstance(bool timed);
  void CallDenied(std::size_t index, bool timed);
  bool CheckEnvelope(const CallResult &call, const std::string &what,
                     Envelope &envelope);
  void ReportTimes(const char *what, const std::vector<double> &times);

  PluginLibrary &m_library;
  const Options &m_options;
  const Scratch &m_scratch;
  const Counts m_counts;
  // The long-lived instance that every script call goes through; Run makes it after
  // SettleExceptionHandling and destroys it at the end.
  std::unique_ptr<PluginInstance> m_page;
  Ledger m_pageLedger;
  Faults m_faults;
  // The first well-formed machine ID; every later one must equal it.
  std::string m_firstMachineId;
  std::vector<double> m_machineIdTimes, m_startedTimes, m_instanceTimes;
  // One series per kind of refusal: their costs differ by ten times, so a
  // median over the mix would say nothing.
  std::vector<double> m_refusedTimes[4];
  std::vector<double> m_deniedTimes;
  // Shared by CallMachineId and CallStarted, so the allowed origins rotate across both kinds of
  // call.
  std::size_t m_allowedCalls = 0;
};

// The page's origin for the calls that may proceed: the exact name and the
// wildcard, one and several labels deep, in turn.
PageOrigin AllowedOrigin(std::size_t index) {
  const char *origins[] = {kDefaultPageOrigin, "https://soak.palomir.test",
                           "https://A.b-2.Palomir.test"};
  // Calls 0, 3, 6, ... use the default origin, calls 1, 4, ... the exact name, and calls 2, 5, ...
  // the deeper name.
  return OriginOf(origins[index % 3]);
}

// Pages that may not call, for every reason in turn.
PageOrigin DeniedOrigin(std::size_t index) {
  PageOrigin origin;
  // The cases 0–3 are page texts, 4 a page with no text and 5 an origin that fails. CallDenied
  // passes index / 2, so each origin meets both methods: index 0 is ExecuteProcess from origin 0,
  // index 1 GetMachineID from origin 0, and index 2 ExecuteProcess from origin 1.
  switch (index % 6) {
  case 0:
    return OriginOf("https://evil.example");
  case 1:
    return OriginOf("https://evilpalomir.test");
  case 2:
    return OriginOf("https://palomir.test/soak");
  case 3:
    return OriginOf("null");
  case 4:
    origin.kind = PageOrigin::Kind::NoText;
    return origin;
  default:
    origin.kind = PageOrigin::Kind::Error;
    return origin;
  }
}

bool Soak::CheckEnvelope(const CallResult &call, const std::string &what,
                         Envelope &envelope) {
  // The checks stop at the first that fails, each recorded under its own kind; true only when
  // `envelope` has been parsed.
  if (!call.succeeded) {
    m_faults.Add("call failed",
                 what + ": exception \"" + call.exception + "\"");
    return false;
  }
  if (call.type != NPVariantType_String) {
    m_faults.Add("not a string", what);
    return false;
  }
  std::string why;
  if (!ParseEnvelope(call.text, envelope, why)) {
    m_faults.Add("bad envelope", what + ": " + why + ": " + call.text);
    return false;
  }
  return true;
}

void Soak::CallMachineId(bool timed) {
  // The origin is set only for this call and put back to the default PageOrigin() after it; the
  // timed span covers the Invoke alone.
  SetPageOrigin(AllowedOrigin(m_allowedCalls++));
  const double start = Now();
  const CallResult call = m_page->Invoke("GetMachineID");
  const double took = Now() - start;
  SetPageOrigin(PageOrigin());
  if (timed)
    m_machineIdTimes.push_back(took);
  Envelope envelope;
  if (CheckEnvelope(call, "GetMachineID", envelope)) {
    // An answer that is not well-formed is recorded and never becomes the reference; only a
    // well-formed one that differs from the first counts as "changed".
    if (envelope.status != 0 || !IsMachineIdText(envelope.result))
      m_faults.Add("GetMachineID answer", call.text);
    else if (m_firstMachineId.empty())
      m_firstMachineId = envelope.result;
    else if (envelope.result != m_firstMachineId)
      m_faults.Add("GetMachineID changed", envelope.result);
  }
  LedgerHoldsOnlyPage("GetMachineID");
  // S_OK is 0, so any other result, such as S_FALSE for a thread already initialised, means the
  // plug-in left the thread's COM state changed.
  if (const HRESULT hr = ComProbe()) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(hr));
    m_faults.Add("COM", std::string("the thread's COM initialisation changed: "
                                    "CoInitializeEx answered ") +
                            code);
  }
}

void Soak::CallRefused(std::size_t index, bool timed) {
  // This order fixes the m_refusedTimes series: index 5, for example, is the unsigned copy, in
  // series 1.
  const std::wstring *paths[] = {&m_scratch.missing, &m_scratch.unsigned_,
                                 &m_scratch.otherSigner, &m_scratch.forged};
  const std::wstring &path = *paths[index % 4];
  std::string program;
  WideToUtf8Strict(path, program);
  const double start = Now();
  // No origin is set here: the call runs under the default PageOrigin() that every other call puts
  // back.
  const CallResult call =
      m_page->InvokeStrings("ExecuteProcess", {program, "soak"});
  const double took = Now() - start;
  if (timed)
    m_refusedTimes[index % 4].push_back(took);
  Envelope envelope;
  // A refusal must answer status 9999 with the result "FALSE"; any other answer that parsed is a
  // fault.
  if (CheckEnvelope(call, "ExecuteProcess " + program, envelope) &&
      (envelope.status != 9999 || envelope.result != "FALSE"))
    m_faults.Add("refusal", program + " answered " + call.text);
  LedgerHoldsOnlyPage("a refused ExecuteProcess");
  // The missing file has no file to look at; comparing the reference's address with the member's
  // tells which path was chosen.
  if (&path != &m_scratch.missing && !NoHandleHeld(path))
    m_faults.Add("handle held", program);
}

// Both methods, with arguments that would start a program: a refused page's
// call reaches no work and starts nothing.
void Soak::CallDenied(std::size_t index, bool timed) {
  std::string program;
  WideToUtf8Strict(m_scratch.good, program);
  // Even indexes call ExecuteProcess and odd ones GetMachineID, each with the origin index / 2.
  const bool execute = index % 2 == 0;
  SetPageOrigin(DeniedOrigin(index / 2));
  // Clearing the record right before the call makes WorkReached count only this call; it is
  // cleared again right after.
  ResetCalls();
  const double start = Now();
  const CallResult call =
      execute ? m_page->InvokeStrings("ExecuteProcess", {program, "denied"})
              : m_page->Invoke("GetMachineID");
  const double took = Now() - start;
  const std::string reached = WorkReached();
  ResetCalls();
  SetPageOrigin(PageOrigin());
  if (timed)
    m_deniedTimes.push_back(took);
  Envelope envelope;
  if (CheckEnvelope(call, "a refused page", envelope) &&
      (envelope.status != 1510 || envelope.result != (execute ? "FALSE" : "")))
    m_faults.Add("denied", "a refused page was answered " + call.text);
  if (!reached.empty())
    m_faults.Add("denied", "a refused page reached " + reached);
  LedgerHoldsOnlyPage("a refused page's call");
}

void Soak::CallStarted(std::size_t index, bool timed) {
  const std::wstring &path = m_scratch.good;
  std::string program;
  WideToUtf8Strict(path, program);
  // The number makes each call's marker unique: the warm-up uses 0 and Run's loop counts up from
  // 1.
  const std::string marker = "soak-start-" + std::to_string(index);
  // Unlike CallMachineId, the timed span here also covers setting the origin.
  const double start = Now();
  SetPageOrigin(AllowedOrigin(m_allowedCalls++));
  const CallResult call =
      m_page->InvokeStrings("ExecuteProcess", {program, marker});
  const double took = Now() - start;
  SetPageOrigin(PageOrigin());
  if (timed)
    m_startedTimes.push_back(took);
  Envelope envelope;
  if (CheckEnvelope(call, "ExecuteProcess " + program, envelope) &&
      (envelope.status != 0 || envelope.result != "TRUE"))
    m_faults.Add("start", program + " answered " + call.text);
  LedgerHoldsOnlyPage("a started ExecuteProcess");
  // With a status other than 0 there is no program to wait for.
  if (envelope.status != 0)
    return;
  // The program records its command line and exits by itself; waiting for it
  // here keeps started programs from piling up.
  if (!WaitFor([this] { return Exists(m_scratch.record); }, 120)) {
    m_faults.Add("start", "the started program wrote no record");
    return;
  }
  // The record appears by a rename, but may still be open to its writer for
  // a moment under Wine: read until both lines are there.
  std::string record;
  const double deadline = Now() + 30;
  // The space before the marker and the newline after it keep " soak-start-1\n" from matching
  // inside " soak-start-12\n"; reading stops after 30 s.
  while ((record = ReadWholeFile(m_scratch.record)).find(" " + marker + "\n") ==
             std::string::npos &&
         Now() < deadline)
    Sleep(5);
  if (record.find(" " + marker + "\n") == std::string::npos)
    m_faults.Add("start", "record without " + marker + ": " + record);
  // Deleting the record makes the next started call's Exists wait see only that call's own record.
  DeleteFileW(m_scratch.record.c_str());
  // The good copy has no handle left only once the started program has exited and the plug-in has
  // closed what it opened.
  if (!WaitFor([&path] { return NoHandleHeld(path); }, 120))
    m_faults.Add("handle held", program + " after its program ended");
}

void Soak::CycleInstance(bool timed) {
  // The ledger is taken before the instance and compared after its scope closes, once the
  // instance's destructor has run.
  const Ledger before = CurrentLedger();
  const double start = Now();
  {
    PluginInstance instance(m_library);
    // A failure here is recorded but does not end the cycle: valueOf and Destroy are still called.
    if (instance.New() != NPERR_NO_ERROR ||
        instance.SetWindow() != NPERR_NO_ERROR || !instance.ScriptableObject())
      m_faults.Add("instance", "NPP_New, NPP_SetWindow or the object failed");
    const CallResult call = instance.Invoke("valueOf");
    if (!call.succeeded || call.type != NPVariantType_Void)
      m_faults.Add("instance", "valueOf did not answer void");
    if (instance.Destroy() != NPERR_NO_ERROR)
      m_faults.Add("instance", "NPP_Destroy failed");
  }
  if (timed)
    m_instanceTimes.push_back(Now() - start);
  if (CurrentLedger() != before)
    m_faults.Add("ledger", "after an instance was destroyed: " +
                               DescribeLedger(CurrentLedger()));
}

void Soak::ReportTimes(const char *what, const std::vector<double> &times) {
  // For 10000 GetMachineID times, for example, the window is 1000: first is the median of calls
  // 0–999 and last that of calls 9000–9999. A series of one call prints nothing.
  const std::size_t window = std::min(kTimingWindow, times.size() / 2);
  if (window == 0)
    return;
  const double first = Median(times, 0, window) * 1000;
  const double last = Median(times, times.size() - window, times.size()) * 1000;
  Print(std::string(what) +
        Format(": median of the first %.0f calls %.3f ms", window, first) +
        Format(", of the last %.0f %.3f ms", window, last) +
        Format(" (ratio %.2f)", first > 0 ? last / first : 0));
  // The limit is twice the first median plus 2 ms; for a first median of 1.5 ms, a last one above
  // 5 ms is a fault.
  if (m_options.timingBound && last > 2 * first + 2)
    m_faults.Add("slower", std::string(what) + " got slower over the run");
}

int Soak::Run() {
  Print("soak: " + std::to_string(m_counts.machineId) + " GetMachineID, " +
        std::to_string(m_counts.refused) + " refused ExecuteProcess, " +
        std::to_string(m_counts.started) + " started, " +
        std::to_string(m_counts.instances) + " instances, " +
        std::to_string(m_counts.denied) + " calls from refused pages");
  // The COM check in CallMachineId needs a thread whose COM is not initialised, so the run stops
  // here with exit code 4 when it already is.
  if (ComProbe() != S_OK) {
    Print("soak: this thread has COM initialised already");
    return 4;
  }
  // A first exception in the plug-in leaves the C runtime's lasting state
  // behind; it is set up, and not counted, before any ledger is taken.
  if (SettleExceptionHandling(m_library) < 0) {
    Print("soak: an ExecuteProcess call whose first allocation failed did "
          "not fail with \"Unknown method\"");
    return 4;
  }
  m_page.reset(new PluginInstance(m_library));
  if (m_page->New() != NPERR_NO_ERROR ||
      m_page->SetWindow() != NPERR_NO_ERROR || !m_page->ScriptableObject()) {
    Print("soak: the page instance could not be made");
    return 4;
  }
  // What the page holds once it is made is its baseline; LedgerHoldsOnlyPage compares against this
  // snapshot.
  m_pageLedger = CurrentLedger();
  // Reserving every series up front keeps their growth from adding to the committed memory during
  // the measured part; the refused series share their count four ways, plus 1 for rounding.
  m_machineIdTimes.reserve(m_counts.machineId);
  for (std::vector<double> &times : m_refusedTimes)
    times.reserve(m_counts.refused / 4 + 1);
  m_startedTimes.reserve(m_counts.started);
  m_instanceTimes.reserve(m_counts.instances);
  m_deniedTimes.reserve(m_counts.denied);

  // Warm-up: every road once or a few times, so that what the platform
  // allocates once (COM, WMI, CryptoAPI, the loader) is in place before the
  // memory is measured.
  const double warmStart = Now();
  for (int i = 0; i < 3; ++i)
    CallMachineId(false);
  for (std::size_t i = 0; i < 8; ++i)
    CallRefused(i, false);
  CallStarted(0, false);
  for (int i = 0; i < 3; ++i)
    CycleInstance(false);
  // Twelve denied calls cover all six origins with both methods.
  for (std::size_t i = 0; i < 12; ++i)
    CallDenied(i, false);
  Print(Format("warm-up %.1f s; committed memory %.0f KiB", Now() - warmStart,
               CommittedBytes() / 1024.0));

  // The kinds interleaved evenly over the run, so a leak or a slowdown in any
  // of them shows wherever it starts.
  const std::size_t steps =
      std::max({m_counts.machineId, m_counts.refused, m_counts.started,
                m_counts.instances, m_counts.denied});
  auto due = [steps](std::size_t step, std::size_t count) {
    // A kind is due on the steps where floor((step + 1) × count / steps) grows, which happens
    // exactly `count` times, evenly spread: with 10000 steps and a count of 200, the kind is due
    // at steps 49, 99, 149 and so on.
    return (step + 1) * count / steps > step * count / steps;
  };
  std::size_t refused = 0, started = 0, denied = 0;
  // The heap of a fresh process still grows in steps of a megabyte or two
  // during the first hundreds of calls, at no fixed point: the memory is
  // measured from a tenth into the run, once it has settled.
  const std::size_t settled = steps / 10;
  std::size_t baseline = CommittedBytes();
  std::size_t peak = baseline;
  const double runStart = Now();
  for (std::size_t step = 0; step < steps; ++step) {
    if (step == settled) {
      baseline = CommittedBytes();
      Print(Format("  memory measured from here, %.0f%% into the run: "
                   "committed %.0f KiB",
                   100.0 * step / steps, baseline / 1024.0));
    }
    if (due(step, m_counts.machineId))
      CallMachineId(true);
    if (due(step, m_counts.refused))
      CallRefused(refused++, true);
    if (due(step, m_counts.started))
      CallStarted(++started, true);
    if (due(step, m_counts.instances))
      CycleInstance(true);
    if (due(step, m_counts.denied))
      CallDenied(denied++, true);
    // Every 500 steps, progress is printed and a peak sample taken; the peak is sampled only there
    // and at the end.
    if (step % 500 == 499) {
      peak = std::max(peak, CommittedBytes());
      Print(Format("  %.0f%% after %.0f s, committed %.0f KiB",
                   100.0 * (step + 1) / steps, Now() - runStart,
                   CommittedBytes() / 1024.0));
    }
  }
  const std::size_t end = CommittedBytes();
  peak = std::max(peak, end);
  // Computed in double, so a shrinking process shows negative growth instead of wrapping round.
  const double growth = (static_cast<double>(end) - baseline) / 1024;
  Print(Format("run %.1f s; committed memory %.0f KiB at the end, grown by "
               "%.0f KiB since",
               Now() - runStart, end / 1024.0, growth) +
        Format(" (peak %.0f KiB; bound 1024 KiB)", peak / 1024.0));
  if (end > baseline + kAllowedGrowth)
    m_faults.Add("memory", Format("committed memory grew by %.0f KiB", growth));

  ReportTimes("GetMachineID", m_machineIdTimes);
  ReportTimes("ExecuteProcess refused, missing file", m_refusedTimes[0]);
  ReportTimes("ExecuteProcess refused, unsigned", m_refusedTimes[1]);
  ReportTimes("ExecuteProcess refused, wrong signer", m_refusedTimes[2]);
  ReportTimes("ExecuteProcess refused, forged", m_refusedTimes[3]);
  ReportTimes("instance created and destroyed", m_instanceTimes);
  ReportTimes("a refused page's call", m_deniedTimes);
  // Started calls are few, so they are reported as a single median with no check for slowing down.
  if (!m_startedTimes.empty())
    Print(Format("started ExecuteProcess: median %.3f ms over %.0f calls",
                 Median(m_startedTimes, 0, m_startedTimes.size()) * 1000,
                 static_cast<double>(m_startedTimes.size())));
  // Waits up to 60 s for every process running the scratch copy of the good program to end.
  if (!WaitFor([] { return RunningCopies(L"soak-good.exe") == 0; }, 60))
    m_faults.Add("start", "started programs are still running");

  // Once the page is destroyed and reset, the expected ledger is empty.
  m_page->Destroy();
  m_page.reset();
  LedgerHoldsOnlyPage("the page instance was destroyed");
  // Exit codes: 0 when every check held, 2 for faults, 4 for a setup that failed before the run.
  if (m_faults.Total() == 0) {
    Print("soak passed");
    return 0;
  }
  Print("soak FAILED: " + std::to_string(m_faults.Total()) + " faults");
  m_faults.Summary();
  return 2;
}

} // namespace

// Exit code 3 for bad options and 4 for a scratch folder or library that fails; otherwise Run's
// code. The library's scope closes before Remove, so the library object is gone before the copies
// are deleted.
int RunSoak(const std::wstring &pluginPath,
            const std::vector<std::string> &args) {
  Options options;
  std::string error;
  if (!ParseOptions(args, options, error)) {
    Print("nphost --soak: " + error);
    return 3;
  }
  Scratch scratch;
  if (!scratch.Make(options.fixtures, error)) {
    Print("nphost --soak: " + error);
    return 4;
  }
  int code = 0;
  {
    std::unique_ptr<PluginLibrary> library =
        PluginLibrary::LoadStarted(pluginPath, kPalomirMimeType, error);
    if (!library) {
      Print("nphost --soak: the plug-in did not load: " + error);
      scratch.Remove();
      return 4;
    }
    // Inherited by the started test program, which records itself there.
    SetEnvironmentVariableW(L"PALOMIR_RECORD_FILE", scratch.record.c_str());
    Soak soak(*library, options, scratch);
    code = soak.Run();
  }
  if (!scratch.Remove()) {
    Print("soak FAILED: the program copies could not be deleted at the end");
    // A copy that cannot be deleted fails the soak even when every other check held.
    code = 2;
  }
  return code;
}

} // namespace nphost
