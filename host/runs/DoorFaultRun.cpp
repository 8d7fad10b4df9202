// The door's fault run: one door library, every frame case swept kind by kind
// and failure point by failure point, each followed by the same frame served
// without a failure.
#include "host/runs/DoorFaultRun.h"

#include "common/WinHandles.h"
#include "host/accounting/Interception.h"
#include "host/browser/BrowserHost.h"
#include "host/browser/DoorLibrary.h"
#include "host/runs/DoorAnswer.h"
#include "host/runs/EnvelopeCheck.h"
#include "host/runs/FaultOptions.h"
#include "host/runs/FaultSweep.h"
#include "host/runs/RunSupport.h"
#include "host/util/HostText.h"

#include <windows.h>

#include <cstdlib>
#include <map>

namespace nphost {
namespace {

using Options = FaultOptions;

// What a frame must be answered when nothing fails.
enum class Expect {
  Identifier, // GetMachineID: the machine's identifier
  Started,    // ExecuteProcess: TRUE, and the program records its start
  Refused,    // ExecuteProcess: FALSE
  Denied,     // a page that may not call: status 1510, and no work reached
  BadInput,   // status `status` with an empty result
};

// One frame to sweep, with what its answer must be when nothing fails. `status` is read only for
// BadInput; `argument` and `checked` are filled only by AddCases' execute helper.
struct DoorCase {
  std::string name;
  std::string frame; // the frame's bytes, length included
  std::string id;    // the answer's id, as JSON
  Expect expect;
  int status = 0;       // BadInput's
  std::string argument; // a started program's command-line tail
  std::wstring checked; // the file the publisher check holds, if any
};

// Prepare writes this origin through WritePolicy. The policy-origin case sends it and expects a
// started program.
constexpr char kPolicyOrigin[] = "https://door-policy.test";

// A failed step of the origin check refuses the page as if it were not
// listed.
bool FailsTheOriginCheck(const std::string &kind) {
  // JudgeEnvelope uses this so that a 1510 answer to a page that may call passes only when the
  // injected failure was of one of these kinds.
  return kind == "RegOpenKeyExW" || kind == "RegQueryValueExW";
}

// The calls that read and write the door's own streams.
bool IsStreamKind(const std::string &kind) {
  // RunOnce leaves these kinds out of the calls a refused page reached, because serving any frame
  // reads and writes the streams.
  return kind == "ReadFile" || kind == "WriteFile";
}

// Run calls Prepare once, takes the two identifiers, and then hands RunOnce to the sweep for each
// case. The sweep calls it with an empty kind, or with a kind and a failure point.
class DoorFaultRun {
public:
  DoorFaultRun(DoorLibrary &door, const Options &options,
               const std::wstring &doorPath)
      : m_door(door), m_options(options),
        m_sweep(options, "door faults", "--door-faults", doorPath,
                "the next frame was answered") {}
  DoorFaultRun(const DoorFaultRun &) = delete;
  DoorFaultRun &operator=(const DoorFaultRun &) = delete;
  int Run();

private:
  bool Prepare(std::string &error);
  void AddCases(const std::map<std::wstring, std::wstring> &path);
  std::string RunOnce(const DoorCase &c, const std::string &kind, long at,
                      std::string &shown, bool &injected);
  std::string Judge(const DoorCase &c, const std::string &kind, bool injected,
                    int code, const std::string &output, bool started,
                    std::string &shown);
  std::string JudgeEnvelope(const DoorCase &c, const std::string &kind,
                            bool injected, const std::string &text,
                            bool started);

  DoorLibrary &m_door;
  const Options &m_options;
  FaultSweep m_sweep;
  std::vector<DoorCase> m_cases;
  // Judge compares a cut-short output with the entry recorded here. An entry that was never
  // recorded reads as empty through operator[], so that comparison then fails.
  std::map<std::string, std::string> m_normalOutput; // case -> its bytes
};

// Turns fixture paths into UTF-8 so they can be placed in a frame's JSON.
std::string Utf8(const std::wstring &wide) {
  std::string text;
  WideToUtf8Strict(wide, text);
  return text;
}

// A text as a JSON string.
std::string Quoted(const std::string &text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

// `id` and `args` go in unchanged, so callers pass JSON text, such as 1 or "\"name\"" for the id
// and "[]" for the arguments.
std::string Request(const std::string &id, const std::string &origin,
                    const std::string &method, const std::string &args) {
  return Frame("{\"id\":" + id + ",\"origin\":" + Quoted(origin) +
               ",\"method\":" + Quoted(method) + ",\"args\":" + args + "}");
}

// The order of cases matters. Prepare and Run both serve m_cases[0], so the first case must be the
// GetMachineID request from the allowed origin, which is answered with an identifier.
void DoorFaultRun::AddCases(const std::map<std::wstring, std::wstring> &path) {
  const std::string allowed = "https://palomir.test";
  const std::string marker = "door fault run";
  // Each case's name doubles as its string id. The program gets the marker as its one argument, so
  // `argument` is "<path> door fault run", which RunOnce passes to CheckStart with a newline
  // added. Only cases with `checked` set carry the file for the publisher check.
  auto execute = [&](const char *name, const std::wstring &file, Expect expect,
                     bool checked, const std::string &origin) {
    const std::string program = Utf8(file);
    m_cases.push_back(DoorCase{
        name,
        Request("\"" + std::string(name) + "\"", origin, "ExecuteProcess",
                "[" + Quoted(program) + "," + Quoted(marker) + "]"),
        "\"" + std::string(name) + "\"", expect, 0, program + " " + marker,
        checked ? file : std::wstring()});
  };
  auto other = [&](const char *name, const std::string &frame,
                   const std::string &id, Expect expect, int status) {
    m_cases.push_back(DoorCase{name, frame, id, expect, status, "", L""});
  };
  other("GetMachineID", Request("1", allowed, "GetMachineID", "[]"), "1",
        Expect::Identifier, 0);
  // A subdomain of the allowed origin must still get the identifier.
  other("GetMachineID-wildcard-origin",
        Request("2", "https://a.b.palomir.test", "GetMachineID", "[]"), "2",
        Expect::Identifier, 0);
  execute("ExecuteProcess-started", path.at(L"good.exe"), Expect::Started, true,
          allowed);
  execute("ExecuteProcess-policy-origin", path.at(L"good.exe"), Expect::Started,
          true, kPolicyOrigin);
  execute("ExecuteProcess-unsigned", path.at(L"unsigned.exe"), Expect::Refused,
          true, allowed);
  // This path in the scratch folder is never copied to, so no file is held for the publisher
  // check.
  execute("ExecuteProcess-missing", m_sweep.Scratch().PathOf(L"absent.exe"),
          Expect::Refused, false, allowed);
  execute("ExecuteProcess-refused-origin", path.at(L"good.exe"), Expect::Denied,
          false, "https://evil.example");
  // An origin that merely begins with the allowed host name must be denied.
  other("GetMachineID-refused-origin",
        Request("3", "https://palomir.test.evil.example", "GetMachineID", "[]"),
        "3", Expect::Denied, 0);
  other("ExecuteProcess-one-argument",
        Request("4", allowed, "ExecuteProcess", "[5]"), "4", Expect::Refused,
        0);
  other("ExecuteProcess-nul-in-path",
        Request("5", allowed, "ExecuteProcess", "[\"C:\\\\a\\u0000b\",\"x\"]"),
        "5", Expect::Refused, 0);
  // Method names must match exactly, so this lower-case first letter is expected to get 9003.
  other("unknown-method", Request("6", allowed, "getMachineID", "[]"), "6",
        Expect::BadInput, 9003);
  other("object-argument", Request("7", allowed, "GetMachineID", "[{}]"), "7",
        Expect::BadInput, 9002);
  // The expectation makes the origin refusal outrank the bad nested-array argument: the answer
  // must be Denied, not 9002.
  other("object-argument-refused-origin",
        Request("8", "https://evil.example", "GetMachineID", "[[1]]"), "8",
        Expect::Denied, 0);
  // A refused origin is followed by an allowed one. The expected answer is 9002, so neither value
  // may take effect.
  other("duplicate-origin",
        Frame("{\"id\":9,\"origin\":\"https://evil.example\",\"origin\":"
              "\"https://palomir.test\",\"method\":\"GetMachineID\","
              "\"args\":[]}"),
        "9", Expect::BadInput, 9002);
  other("not-json", Frame("{\"id\":10,"), "10", Expect::BadInput, 9002);
  other("lone-surrogate",
        Request("11", allowed, "GetMachineID", "[\"\\udc00\"]"), "11",
        Expect::BadInput, 9002);
  // An empty frame carries no id, so its answer's id must be null.
  other("empty-frame", Frame(""), "null", Expect::BadInput, 9002);
  // A 600 KiB payload must get status 9004 and a null id.
  other("frame-over-the-limit", Frame(std::string(600 * 1024, ' ')), "null",
        Expect::BadInput, 9004);
}

// Fixtures are copied first because AddCases embeds their scratch paths in the frames. The policy
// is written next, and the exception settling comes last because it serves m_cases[0].
bool DoorFaultRun::Prepare(std::string &error) {
  std::map<std::wstring, std::wstring> path;
  if (!m_sweep.CopyFixtures(L"nphost-door-faults-",
                            {{L"\\signed\\good.exe", L"good.exe"},
                             {L"\\unsigned.exe", L"unsigned.exe"}},
                            path, error))
    return false;
  AddCases(path);
  if (!m_sweep.WritePolicy(kPolicyOrigin, error))
    return false;
  // The door's C runtime keeps blocks from its first exception on a thread:
  // raise one, and disown what it kept.
  const long kept = SettleExceptionHandling(m_door, m_cases[0].frame);
  // A negative count is what this error message reports.
  if (kept < 0) {
    error = "a frame whose first allocation failed did not reach it";
    return false;
  }
  Print("door faults: the C runtime keeps " + std::to_string(kept) +
        " heap blocks from its first exception on; they are not counted");
  return true;
}

std::string DoorFaultRun::JudgeEnvelope(const DoorCase &c,
                                        const std::string &kind, bool injected,
                                        const std::string &text, bool started) {
  Envelope envelope;
  std::string why;
  if (!ParseEnvelope(text, envelope, why, Statuses::WithBadInput))
    return "not a whole envelope (" + why + "): " + text;
  // Something raised on the way: the failure answer, nothing more.
  if (envelope.status == 9999 && envelope.result.empty())
    return injected ? "" : "the failure answer with nothing failed";
  if (envelope.status == 1510) {
    // For a page that may call, a 1510 passes only when the injected failure was in the origin
    // check. For any refused page, a started program is a fault.
    if (c.expect != Expect::Denied && !(FailsTheOriginCheck(kind) && injected))
      return "a page that may call was refused";
    if (started)
      return "a refused page started a program";
    return "";
  }
  switch (c.expect) {
  case Expect::Identifier:
    return m_sweep.JudgeIdentifier(envelope);
  case Expect::Started: {
    const std::string start = FaultSweep::JudgeStart(envelope, started);
    if (!start.empty())
      return start;
    // After JudgeStart, TRUE and FALSE both pass here. So under an injected failure, a Started
    // case may be answered FALSE.
    return envelope.result == "TRUE" || envelope.result == "FALSE"
               ? ""
               : "neither TRUE nor FALSE: " + text;
  }
  case Expect::Refused:
    return envelope.result == "FALSE" && !started ? "" : "not refused: " + text;
  case Expect::Denied:
    // Reaching this case means a Denied frame got a status other than 1510.
    return "a page that may not call was answered " + text;
  case Expect::BadInput:
    return envelope.status == c.status
               ? ""
               : "not status " + std::to_string(c.status) + ": " + text;
  }
  // Reached only for an `expect` value outside the listed enumerators.
  return "";
}

// The checks run in this order: the cut-short write, whole frames, exactly one answer, exit code
// 0, the answer's shape, the id, and then the envelope.
std::string DoorFaultRun::Judge(const DoorCase &c, const std::string &kind,
                                bool injected, int code,
                                const std::string &output, bool started,
                                std::string &shown) {
  // A failed write of the output ends the session where it failed: the
  // browser sees the answer cut short, and then the end of the stream.
  if (injected && kind == "WriteFile" && code == 2) {
    // The output must be a strict prefix of the case's unfailed output. For example, with 120
    // normal bytes, 40 matching bytes pass, while all 120 fail because the answer was not cut.
    shown = "the output cut after " + std::to_string(output.size()) +
            " bytes, exit 2";
    const std::string &normal = m_normalOutput[c.name];
    return normal.compare(0, output.size(), output) == 0 &&
                   output.size() < normal.size()
               ? ""
               : "the output before the failed write is not the answer's "
                 "beginning";
  }
  std::vector<std::string> frames;
  if (!SplitFrames(output, frames))
    return "the output is not whole frames";
  if (frames.empty()) {
    shown = "no answer, exit " + std::to_string(code);
    // A failed read of the input ends the session as a closed input does.
    if (injected && kind == "ReadFile" && code == 0)
      return "";
    return "no answer (exit " + std::to_string(code) + ")";
  }
  shown = frames[0];
  if (frames.size() != 1)
    return std::to_string(frames.size()) + " answers to one frame";
  if (code != 0)
    return "the session ended with " + std::to_string(code);
  DoorAnswer answer;
  std::string why;
  if (!ParseDoorAnswer(frames[0], answer, why))
    return "not an answer (" + why + "): " + frames[0];
  // A null id passes only when a failure was injected.
  if (answer.id != c.id && !(answer.id == "null" && injected))
    return "the id " + answer.id + ", not " + c.id;
  return JudgeEnvelope(c, kind, injected, answer.envelope, started);
}

std::string DoorFaultRun::RunOnce(const DoorCase &c, const std::string &kind,
                                  long at, std::string &shown, bool &injected) {
  // BeginRun must come before Serve and EndRun after it. The call counts read between them belong
  // to this serve alone.
  m_sweep.BeginRun(kind, at);
  std::string output;
  const int code = m_door.Serve(c.frame, output, DevelopmentCaller());
  // Only the first unfailed serve of each case is kept as its normal output.
  if (kind.empty() && m_normalOutput.count(c.name) == 0)
    m_normalOutput[c.name] = output;
  std::string reached;
  // Collects every failable kind, other than the origin-check and stream kinds, that was called at
  // least once. For a Denied case, any name collected here is a fault.
  for (const std::string &counted : FailableKinds())
    if (!IsOriginCheckKind(counted) && !IsStreamKind(counted) &&
        CallCount(counted) > 0)
      reached += " " + counted;
  long created = 0;
  injected = m_sweep.EndRun(kind, created);
  const bool started = created > 0;
  // Each finding is empty when nothing was found. The checked file is passed again so the sweep
  // can check that it is free.
  return m_sweep.Verdict(
      {Judge(c, kind, injected, code, output, started, shown),
       c.expect == Expect::Denied && !reached.empty()
           ? "a refused page reached" + reached
           : "",
       started && c.expect != Expect::Started ? "a program was started" : "",
       m_sweep.CheckStart(started, c.argument + "\n", c.checked)},
      c.checked);
}

int DoorFaultRun::Run() {
  std::string error;
  // The run refuses to start, returning 4, when COM is already initialised on this thread.
  if (ComProbe() != S_OK) {
    Print("door faults: this thread has COM initialised already");
    return 4;
  }
  if (!Prepare(error)) {
    Print("nphost --door-faults: " + error);
    return 4;
  }
  // The identifiers an answer may carry, with SHA-512 and with SHA-1.
  std::string identifiers[2];
  // The first case is served twice, once plainly and once with the first CryptAcquireContextW call
  // failed. The bool indexes the array, so 0 holds the SHA-512 identifier and 1 the SHA-1
  // identifier.
  for (const bool sha1 : {false, true}) {
    ResetCalls();
    if (sha1)
      FailCalls("CryptAcquireContextW", 1);
    std::string output;
    m_door.Serve(m_cases[0].frame, output, DevelopmentCaller());
    // The reset after the serve keeps the forced failure and its counts out of the sweep that
    // follows.
    ResetCalls();
    std::vector<std::string> frames;
    DoorAnswer answer;
    Envelope envelope;
    std::string why;
    if (!SplitFrames(output, frames) || frames.size() != 1 ||
        !ParseDoorAnswer(frames[0], answer, why) ||
        !ParseEnvelope(answer.envelope, envelope, why) ||
        envelope.status != 0 || !IsMachineIdText(envelope.result)) {
      Print("nphost --door-faults: GetMachineID gives no identifier here: " +
            output);
      return 4;
    }
    identifiers[sha1] = envelope.result;
  }
  m_sweep.SetIdentifiers(identifiers[0], identifiers[1]);
  Print("door faults: identifier " + identifiers[0] + ", with SHA-1 " +
        identifiers[1]);
  // An empty onlyCase sweeps every case; otherwise only the case with the matching name is swept.
  for (const DoorCase &c : m_cases)
    if (m_options.onlyCase.empty() || c.name == m_options.onlyCase)
      m_sweep.Sweep(c.name, [&](const std::string &kind, long at,
                                std::string &shown, bool &injected) {
        return RunOnce(c, kind, at, shown, injected);
      });
  m_sweep.PrintTotals("frames served");
  return m_sweep.Finish("at the end");
}

} // namespace

// Returns 3 for bad options and 4 when the door does not load or the run cannot prepare. Otherwise
// it returns what the sweep's Finish gives.
int RunDoorFaults(const std::wstring &doorPath,
                  const std::vector<std::string> &args) {
  Options options;
  std::string error;
  if (!ParseFaultOptions(args, options, error)) {
    Print("nphost --door-faults: " + error);
    return 3;
  }
  std::unique_ptr<DoorLibrary> door = DoorLibrary::Load(doorPath, error);
  if (!door) {
    Print("nphost --door-faults: the door did not load: " + error);
    return 4;
  }
  DoorFaultRun run(*door, options, doorPath);
  return run.Run();
}

} // namespace nphost
