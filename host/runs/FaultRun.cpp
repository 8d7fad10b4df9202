// The fault run: one library and one page instance, every call case swept
// kind by kind and failure point by failure point. Every run is followed by
// the same call without a failure, which must answer as the first, unfailed
// call of the case did.
#include "host/runs/FaultRun.h"

#include "common/WinHandles.h"
#include "host/accounting/Interception.h"
#include "host/browser/BrowserHost.h"
#include "host/runs/EnvelopeCheck.h"
#include "host/runs/FaultOptions.h"
#include "host/runs/FaultSweep.h"
#include "host/runs/RunSupport.h"
#include "host/util/HostText.h"

#include <windows.h>

#include <cstdlib>
#include <map>
#include <memory>

namespace nphost {
namespace {

using Options = FaultOptions;

// What a case must answer when nothing fails.
enum class Expect {
  Identifier, // GetMachineID: the machine's identifier
  Started,    // ExecuteProcess: TRUE, and the program records its start
  Refused,    // ExecuteProcess: FALSE
  Nothing,    // a name that runs no command: void
  Denied,     // a page that may not call: status 1510, and no work reached
};

struct CallCase {
  std::string name;
  std::string method;
  std::vector<std::string> args; // UTF-8 strings
  Expect expect;
  std::wstring checked; // the file the publisher check holds, if any
  PageOrigin origin = PageOrigin();
};

// The origin the run's machine policy adds.
constexpr char kPolicyOrigin[] = "https://fault-policy.test";

// A failed step of the origin check refuses the page as if it were not listed.
bool FailsTheOriginCheck(const std::string &kind) {
  return kind == "NPN_GetValue" || kind == "RegOpenKeyExW" ||
         kind == "RegQueryValueExW";
}

constexpr char kDeniedMachineId[] =
    R"({"result": "", "status": 1510, "description": "Insufficient Permissions for action"})";
constexpr char kDeniedExecute[] =
    R"({"result": "FALSE", "status": 1510, "description": "Insufficient Permissions for action"})";

std::string Shown(const CallResult &call) {
  if (!call.succeeded)
    return call.exceptionSet ? "exception \"" + call.exception + "\""
                             : "a failure without exception";
  if (call.type == NPVariantType_Void)
    return "(void)";
  if (call.type == NPVariantType_String)
    return "\"" + call.text + "\"";
  return "a value of variant type " + std::to_string(call.type);
}

class FaultRun {
public:
  FaultRun(PluginLibrary &library, const Options &options,
           const std::wstring &pluginPath)
      : m_library(library), m_options(options),
        m_sweep(options, "faults", "--faults", pluginPath,
                "the next call answered") {}
  FaultRun(const FaultRun &) = delete;
  FaultRun &operator=(const FaultRun &) = delete;
  int Run();

private:
  bool Prepare(std::string &error);
  // One call with the `at`th call of `kind` failed (no failure when `kind`
  // is empty). Returns what was wrong, empty when every check held.
  std::string RunOnce(const CallCase &c, const std::string &kind, long at,
                      CallResult &call, bool &injected);
  std::string Judge(const CallCase &c, const std::string &kind,
                    const CallResult &call, bool started);

  PluginLibrary &m_library;
  const Options &m_options;
  FaultSweep m_sweep;
  std::unique_ptr<PluginInstance> m_page;
  std::vector<CallCase> m_cases;
  std::string m_reached; // the work the last run reached
  std::string m_marker;
};

bool FaultRun::Prepare(std::string &error) {
  std::map<std::wstring, std::wstring> path;
  if (!m_sweep.CopyFixtures(
          L"nphost-faults-",
          {
              {L"\\signed\\good.exe", L"good.exe"},
              {L"\\unsigned.exe", L"unsigned.exe"},
              {L"\\signed\\other.exe", L"other.exe"},
              {L"\\signed\\changed-after-signing.exe", L"forged.exe"},
              {L"\\signed\\untrusted.exe", L"untrusted.exe"},
              {L"\\signed\\good-library.dll", L"good-library.dll"},
              {L"\\signed\\good.exe", L"program.bat"},
              {L"\\table\\padded.exe", L"padded.exe"},
              {L"\\signed\\made-up-issuer.exe", L"made-up-issuer.exe"},
              {L"\\signed\\twin-second.exe", L"twin-second.exe"},
              {L"\\signed\\expired.exe", L"expired.exe"},
              {L"\\corpus\\starts\\dual-signed.exe", L"dual-signed.exe"},
              {L"\\corpus\\refused\\broken-time-stamp-signature.exe",
               L"broken-stamp.exe"},
              {L"\\corpus\\refused\\stranger-nested-signature.exe",
               L"stranger-nested.exe"},
              {L"\\corpus\\refused\\stray-certificate-from-the-trusted-root."
               L"exe",
               L"stray-certificate.exe"},
          },
          path, error))
    return false;
  m_marker = "fault-run marker";

  auto utf8 = [](const std::wstring &wide) {
    std::string text;
    WideToUtf8Strict(wide, text);
    return text;
  };
  auto execute = [&](const char *name, const std::wstring &file, Expect expect,
                     bool checked) {
    m_cases.push_back(CallCase{name,
                               "ExecuteProcess",
                               {utf8(file), m_marker},
                               expect,
                               checked ? file : std::wstring()});
  };
  m_cases.push_back(
      CallCase{"GetMachineID", "GetMachineID", {}, Expect::Identifier, {}});
  execute("ExecuteProcess-started", path[L"good.exe"], Expect::Started, true);
  execute("ExecuteProcess-missing", m_sweep.Scratch().PathOf(L"absent.exe"),
          Expect::Refused, false);
  execute("ExecuteProcess-device", L"NUL", Expect::Refused, false);
  execute("ExecuteProcess-unsigned", path[L"unsigned.exe"], Expect::Refused,
          true);
  execute("ExecuteProcess-forged", path[L"forged.exe"], Expect::Refused, true);
  execute("ExecuteProcess-untrusted", path[L"untrusted.exe"], Expect::Refused,
          true);
  execute("ExecuteProcess-other-signer", path[L"other.exe"], Expect::Refused,
          true);
  execute("ExecuteProcess-not-a-program", path[L"good-library.dll"],
          Expect::Refused, true);
  // Refused by the path rule before any file access.
  execute("ExecuteProcess-server-path",
          L"\\\\palomir-server\\fixtures\\signed\\good.exe", Expect::Refused,
          false);
  execute("ExecuteProcess-batch-name", path[L"program.bat"], Expect::Refused,
          true);
  // Refused by the image layout, then by the signer's chain and identity.
  execute("ExecuteProcess-padded-table", path[L"padded.exe"], Expect::Refused,
          true);
  execute("ExecuteProcess-made-up-issuer", path[L"made-up-issuer.exe"],
          Expect::Refused, true);
  execute("ExecuteProcess-twin-certificate", path[L"twin-second.exe"],
          Expect::Refused, true);
  // Judged over time and whole: a SHA-1 signature with a countersignature and
  // a SHA-256 one nested with an RFC 3161 token, on a certificate expired
  // since (every kind of signed part); refused for no stamp, a broken stamp,
  // a stranger's nested signature and a stray certificate.
  execute("ExecuteProcess-dual-signed", path[L"dual-signed.exe"],
          Expect::Started, true);
  execute("ExecuteProcess-expired-unstamped", path[L"expired.exe"],
          Expect::Refused, true);
  execute("ExecuteProcess-broken-stamp", path[L"broken-stamp.exe"],
          Expect::Refused, true);
  execute("ExecuteProcess-stranger-nested", path[L"stranger-nested.exe"],
          Expect::Refused, true);
  execute("ExecuteProcess-stray-certificate", path[L"stray-certificate.exe"],
          Expect::Refused, true);
  m_cases.push_back(CallCase{"ExecuteProcess-no-arguments",
                             "ExecuteProcess",
                             {},
                             Expect::Refused,
                             {}});
  m_cases.push_back(CallCase{"ExecuteProcess-one-argument",
                             "ExecuteProcess",
                             {utf8(path[L"good.exe"])},
                             Expect::Refused,
                             {}});
  m_cases.push_back(
      CallCase{"unknown-name", "getMachineID", {}, Expect::Nothing, {}});
  // Pages of other origins: served through the wildcard and the machine
  // policy, and refused for every reason the browser can give.
  auto fromOrigin = [&](const char *name, const std::string &method,
                        Expect expect, PageOrigin origin) {
    const bool execute = method == "ExecuteProcess";
    m_cases.push_back(CallCase{
        name, method,
        execute ? std::vector<std::string>{utf8(path[L"good.exe"]), m_marker}
                : std::vector<std::string>{},
        expect,
        execute && expect == Expect::Started ? path[L"good.exe"]
                                             : std::wstring(),
        origin});
  };
  PageOrigin noText, browserError;
  noText.kind = PageOrigin::Kind::NoText;
  browserError.kind = PageOrigin::Kind::Error;
  // An error that hands over a served page's text all the same.
  PageOrigin errorWithText = OriginOf(kDefaultPageOrigin);
  errorWithText.kind = PageOrigin::Kind::ErrorWithText;
  fromOrigin("GetMachineID-wildcard-origin", "GetMachineID", Expect::Identifier,
             OriginOf("https://a.b.palomir.test"));
  fromOrigin("ExecuteProcess-policy-origin", "ExecuteProcess", Expect::Started,
             OriginOf(kPolicyOrigin));
  fromOrigin("GetMachineID-refused-origin", "GetMachineID", Expect::Denied,
             OriginOf("https://palomir.test.evil.example"));
  fromOrigin("ExecuteProcess-refused-origin", "ExecuteProcess", Expect::Denied,
             OriginOf("https://evilpalomir.test"));
  fromOrigin("ExecuteProcess-malformed-origin", "ExecuteProcess",
             Expect::Denied, OriginOf("https://palomir.test/"));
  fromOrigin("ExecuteProcess-no-origin-text", "ExecuteProcess", Expect::Denied,
             noText);
  fromOrigin("GetMachineID-origin-error", "GetMachineID", Expect::Denied,
             browserError);
  fromOrigin("ExecuteProcess-origin-error-with-text", "ExecuteProcess",
             Expect::Denied, errorWithText);
  if (!m_sweep.WritePolicy(kPolicyOrigin, error))
    return false;
  m_cases.push_back(CallCase{"valueOf", "valueOf", {}, Expect::Nothing, {}});

  const long kept = SettleExceptionHandling(m_library);
  if (kept < 0) {
    error = "an ExecuteProcess call whose first allocation failed did not "
            "fail with \"Unknown method\"";
    return false;
  }
  Print("faults: the C runtime keeps " + std::to_string(kept) +
        " heap blocks from its first exception on; they are not counted");
  m_page.reset(new PluginInstance(m_library));
  if (m_page->New() != NPERR_NO_ERROR ||
      m_page->SetWindow() != NPERR_NO_ERROR || !m_page->ScriptableObject()) {
    error = "the page instance could not be made";
    return false;
  }
  return true;
}

std::string FaultRun::Judge(const CallCase &c, const std::string &kind,
                            const CallResult &call, bool started) {
  if (!call.succeeded) {
    // An identifier the browser cannot name fails the call quietly.
    if (kind == "NPN_UTF8FromIdentifier" && !call.exceptionSet)
      return "";
    if (c.expect != Expect::Nothing && call.exceptionSet &&
        call.exception == "Unknown method")
      return "";
    return "the call answered " + Shown(call);
  }
  if (c.expect == Expect::Nothing) {
    if (call.type != NPVariantType_Void)
      return "a name that runs no command answered " + Shown(call);
    return "";
  }
  if (call.type != NPVariantType_String)
    return "the command answered " + Shown(call);
  Envelope envelope;
  std::string why;
  if (!ParseEnvelope(call.text, envelope, why))
    return "not a whole envelope (" + why + "): " + Shown(call);
  const std::string refusal =
      c.method == "ExecuteProcess" ? kDeniedExecute : kDeniedMachineId;
  if (c.expect == Expect::Denied || envelope.status == 1510) {
    if (call.text != refusal)
      return "not the refusal of a page that may not call: " + Shown(call);
    if (c.expect != Expect::Denied && !FailsTheOriginCheck(kind))
      return "a page that may call was refused";
    if (!m_reached.empty())
      return "a refused page reached " + m_reached;
    return "";
  }
  switch (c.expect) {
  case Expect::Identifier:
    return m_sweep.JudgeIdentifier(envelope);
  case Expect::Started:
    return FaultSweep::JudgeStart(envelope, started);
  case Expect::Refused:
    if (envelope.result != "FALSE")
      return "not refused: " + Shown(call);
    return "";
  case Expect::Nothing:
  case Expect::Denied:
    break;
  }
  return "";
}

std::string FaultRun::RunOnce(const CallCase &c, const std::string &kind,
                              long at, CallResult &call, bool &injected) {
  m_sweep.BeginRun(kind, at);
  // From inside the signature checks, the file checked must be held against
  // writing and deletion.
  std::string heldWhat;
  if (!c.checked.empty()) {
    auto held = [&c, &heldWhat] {
      for (const DWORD access : {DWORD(GENERIC_WRITE), DWORD(DELETE)}) {
        const UniqueFileHandle other(CreateFileW(
            c.checked.c_str(), access,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (other) {
          heldWhat = access == DELETE ? "the checked file could be opened for "
                                        "deletion during the signature check"
                                      : "the checked file could be opened for "
                                        "writing during the signature check";
        }
      }
    };
    ObserveCalls("WinVerifyTrust", held);
    ObserveCalls("CertOpenStore", held);
    ObserveCalls("CertGetCertificateChain", held);
  }
  std::vector<NPVariant> variants;
  for (const std::string &arg : c.args)
    variants.push_back(StringVariant(arg));
  SetPageOrigin(c.origin);
  call = m_page->Invoke(c.method, variants);
  SetPageOrigin(PageOrigin());
  m_reached = WorkReached();
  long created = 0;
  injected = m_sweep.EndRun(kind, created);
  const bool started = c.expect == Expect::Started && created > 0;
  // A created program must record exactly the command line asked for, then a
  // newline.
  const std::string tail =
      started ? c.args[0] + " " + m_marker + "\n" : std::string();
  return m_sweep.Verdict({Judge(c, kind, call, started), heldWhat,
                          m_sweep.CheckStart(started, tail, c.checked)},
                         c.checked);
}

int FaultRun::Run() {
  std::string error;
  if (ComProbe() != S_OK) {
    Print("faults: this thread has COM initialised already");
    return 4;
  }
  if (!Prepare(error)) {
    Print("nphost --faults: " + error);
    return 4;
  }
  // The identifiers an answer may carry: this machine's with SHA-512, and
  // with SHA-1 when the first provider cannot be had.
  CallResult call;
  bool injected = false;
  RunOnce(m_cases[0], "", 0, call, injected);
  Envelope envelope;
  std::string why;
  if (!ParseEnvelope(call.text, envelope, why) || envelope.status != 0 ||
      envelope.result.size() != 86) {
    Print("nphost --faults: GetMachineID gives no identifier here: " +
          Shown(call));
    return 4;
  }
  const std::string identifier = envelope.result;
  ResetCalls();
  FailCalls("CryptAcquireContextW", 1);
  call = m_page->Invoke("GetMachineID");
  ResetCalls();
  if (!ParseEnvelope(call.text, envelope, why) || envelope.status != 0 ||
      envelope.result.size() != 27) {
    Print("nphost --faults: without the SHA-512 provider GetMachineID "
          "answered " +
          Shown(call) + ", not a SHA-1 identifier");
    return 2;
  }
  m_sweep.SetIdentifiers(identifier, envelope.result);
  Print("faults: identifier " + identifier + ", with SHA-1 " + envelope.result);

  for (const CallCase &c : m_cases)
    if (m_options.onlyCase.empty() || c.name == m_options.onlyCase)
      m_sweep.Sweep(c.name, [&](const std::string &kind, long at,
                                std::string &shown, bool &injected) {
        CallResult call;
        const std::string what = RunOnce(c, kind, at, call, injected);
        shown = Shown(call);
        return what;
      });

  m_sweep.PrintTotals("calls");
  m_page->Destroy();
  m_page.reset();
  return m_sweep.Finish("after the page was destroyed");
}

} // namespace

int RunFaults(const std::wstring &pluginPath,
              const std::vector<std::string> &args) {
  Options options;
  std::string error;
  if (!ParseFaultOptions(args, options, error)) {
    Print("nphost --faults: " + error);
    return 3;
  }
  std::unique_ptr<PluginLibrary> library =
      PluginLibrary::LoadStarted(pluginPath, kPalomirMimeType, error);
  if (!library) {
    Print("nphost --faults: the plug-in did not load: " + error);
    return 4;
  }
  FaultRun run(*library, options, pluginPath);
  return run.Run();
}

} // namespace nphost
