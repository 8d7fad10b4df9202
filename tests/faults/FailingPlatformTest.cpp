// The built plug-in in the test browser, with chosen platform calls failed
// through its own imports: the answers specified for those failures, which
// Wine alone never produces, and the hold on a checked file seen from inside
// the signature check.
#include "FixturePaths.h"
#include "bridge/TextConversion.h"
#include "common/WinHandles.h"
#include "host/accounting/Interception.h"
#include "host/browser/BrowserHost.h"
#include "host/browser/BuiltPluginPath.h"
#include "host/runs/EnvelopeCheck.h"
#include "host/runs/RunSupport.h"
#include "tests/host/LedgerSupport.h"
#include "tests/launcher/Scratch.h"
#include "tests/machineid/CMachineIDTestAccess.h"

#include <gtest/gtest.h>

#include <winerror.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using nphost::CallResult;

// One library and one page for the whole program; each test starts from the
// ledger as it was after the page was made.
class FailingPlatform : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    std::string error;
    s_library = nphost::PluginLibrary::LoadStarted(
        nphost::BuiltPluginPath(), nphost::kPalomirMimeType, error);
    ASSERT_NE(s_library, nullptr) << error;
    // Some tests fail a call by an exception: the C runtime's lasting state
    // for it is set up first.
    ASSERT_GE(nphost::SettleExceptionHandling(*s_library), 0);
    s_page = std::make_unique<nphost::PluginInstance>(*s_library);
    ASSERT_EQ(s_page->New(), NPERR_NO_ERROR);
    ASSERT_EQ(s_page->SetWindow(), NPERR_NO_ERROR);
    ASSERT_NE(s_page->ScriptableObject(), nullptr);
  }
  // The page goes before the library it lives in.
  static void TearDownTestSuite() {
    s_page.reset();
    s_library.reset();
  }
  void SetUp() override {
    ASSERT_NE(s_page, nullptr);
    m_before = nphost::CurrentLedger();
    nphost::ResetCalls();
  }
  void TearDown() override { nphost::ResetCalls(); }

  // A call as page script makes it; afterwards nothing the call obtained is
  // held and the thread's COM state is as before.
  CallResult Call(const std::string &method,
                  const std::vector<std::string> &args = {}) {
    const CallResult call = s_page->InvokeStrings(method, args);
    EXPECT_EQ(nphost::LedgerSince(m_before), nphost::Ledger{})
        << nphost::DescribeHeldResources();
    EXPECT_EQ(nphost::ComProbe(), S_OK);
    return call;
  }
  // The envelope of a call that answered one.
  static nphost::Envelope EnvelopeOf(const CallResult &call) {
    nphost::Envelope envelope;
    std::string why;
    EXPECT_TRUE(call.succeeded) << call.exception;
    EXPECT_TRUE(nphost::ParseEnvelope(call.text, envelope, why))
        << why << ": " << call.text;
    return envelope;
  }
  static std::string Identifier() {
    nphost::ResetCalls();
    const nphost::Envelope envelope =
        EnvelopeOf(s_page->Invoke("GetMachineID"));
    EXPECT_EQ(envelope.status, 0);
    EXPECT_EQ(envelope.result.size(), 86u);
    return envelope.result;
  }

  static inline std::unique_ptr<nphost::PluginLibrary> s_library;
  static inline std::unique_ptr<nphost::PluginInstance> s_page;
  nphost::Ledger m_before;
};

TEST_F(FailingPlatform, FailedConnectionAnswersTheFailingStepsCode) {
  struct Case {
    const char *kind;
    uint32_t code;
    const char *expected;
  };
  const Case cases[] = {
      {"CoInitialize", 0x8000FFFF, "0x8000ffff"},
      {"CoInitializeSecurity", 0x80070005, "0x80070005"},
      {"CoCreateInstance", 0x80040154, "0x80040154"},
      {"IWbemLocator::ConnectServer", 0x80041003, "0x80041003"},
      {"CoSetProxyBlanket", 0x80070005, "0x80070005"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    nphost::ResetCalls();
    ASSERT_TRUE(nphost::FailCalls(c.kind, 1, 1, c.code));
    const nphost::Envelope envelope = EnvelopeOf(Call("GetMachineID"));
    EXPECT_EQ(envelope.status, 9999);
    EXPECT_EQ(envelope.result,
              std::string("Error while initializing WMI. Error Code: ") +
                  c.expected);
    // No query is made on a failed connection.
    EXPECT_EQ(nphost::CallCount("IWbemServices::ExecQuery"), 0);
  }
}

// Windows answers RPC_E_TOO_LATE once the process's COM security is set, by
// the browser or an earlier call; Wine answers S_OK again.
TEST_F(FailingPlatform, SecurityAlreadySetStillAnswersTheIdentifier) {
  const std::string expected = Identifier();
  nphost::ResetCalls();
  ASSERT_TRUE(nphost::FailCalls("CoInitializeSecurity", 1, 1,
                                static_cast<uint32_t>(RPC_E_TOO_LATE)));
  const nphost::Envelope envelope = EnvelopeOf(Call("GetMachineID"));
  EXPECT_TRUE(nphost::FailureInjected());
  EXPECT_EQ(envelope.status, 0);
  EXPECT_EQ(envelope.result, expected);
  EXPECT_EQ(nphost::CallCount("IWbemLocator::ConnectServer"), 1);
}

// The identifier of this machine had SHA-1 served, as the machine identifier
// code computes it on its own.
std::string Sha1Identifier() {
  const auto computation = CMachineIDTestAccess::Make(
      [](CWMI &wmi) { return wmi.Connect(); },
      [](const std::wstring &text, std::wstring &digest,
         HashAlgorithm algorithm) -> DWORD {
        if (algorithm == HashAlgorithm::Sha512)
          return static_cast<DWORD>(NTE_BAD_ALGID);
        return ComputeHash(text, digest, algorithm);
      });
  return WideToUtf8(computation->MachineId());
}

TEST_F(FailingPlatform, HashFallsBackToSha1AndReportsTheSecondFailure) {
  const std::string sha1 = Sha1Identifier();
  ASSERT_EQ(sha1.size(), 27u);
  // The SHA-512 provider cannot be acquired: SHA-1 serves.
  ASSERT_TRUE(nphost::FailCalls("CryptAcquireContextW", 1, 1,
                                static_cast<uint32_t>(NTE_PROV_TYPE_NOT_DEF)));
  nphost::Envelope envelope = EnvelopeOf(Call("GetMachineID"));
  EXPECT_EQ(envelope.status, 0);
  EXPECT_EQ(envelope.result, sha1);
  EXPECT_EQ(nphost::CallCount("CryptAcquireContextW"), 2);

  // Neither can be: the second attempt's code is reported.
  nphost::ResetCalls();
  ASSERT_TRUE(nphost::FailCalls("CryptAcquireContextW", 1, 1,
                                static_cast<uint32_t>(NTE_PROV_TYPE_NOT_DEF)));
  ASSERT_TRUE(nphost::FailCalls("CryptAcquireContextW", 2, 1,
                                static_cast<uint32_t>(NTE_KEYSET_NOT_DEF)));
  envelope = EnvelopeOf(Call("GetMachineID"));
  EXPECT_EQ(envelope.status, 9999);
  EXPECT_EQ(envelope.result,
            "Unable to hash Machine ID. Error Code: 0x80090019");

  // A failure later in the SHA-512 attempt falls back the same way.
  nphost::ResetCalls();
  ASSERT_TRUE(nphost::FailCalls("CryptHashData", 1));
  envelope = EnvelopeOf(Call("GetMachineID"));
  EXPECT_EQ(envelope.status, 0);
  EXPECT_EQ(envelope.result, sha1);
}

// The failures that leave a command by an exception fail the call with
// "Unknown method"; the next call answers normally.
TEST_F(FailingPlatform, FailuresThatRaiseFailTheCallWithUnknownMethod) {
  const std::string expected = Identifier();
  struct Case {
    const char *kind;
    long at;
  };
  const Case cases[] = {
      {"SysAllocString", 1}, // the namespace BSTR
      {"SysAllocString", 2}, // the query's BSTR
      {"malloc", 1},
      {"NPN_MemAlloc", 1}, // storing the answer
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.at));
    nphost::ResetCalls();
    ASSERT_TRUE(nphost::FailCalls(c.kind, c.at));
    const CallResult failed = Call("GetMachineID");
    EXPECT_TRUE(nphost::FailureInjected());
    EXPECT_FALSE(failed.succeeded);
    EXPECT_EQ(failed.exception, "Unknown method");
    EXPECT_EQ(failed.type, NPVariantType_Void);
    nphost::ResetCalls();
    EXPECT_EQ(EnvelopeOf(Call("GetMachineID")).result, expected);
  }
}

// A converter that answers 0 but leaves the last-error value at 0 has still
// failed: the hash attempt fails with a code that is never 0 (which would
// read as success, with no digest), and SHA-1 serves in its place. One that
// fails with a code of its own is reported with that code. Either holds for
// both calls of a conversion (the size, then the copy), both ways.
TEST_F(FailingPlatform, FailedConversionReportsItsCodeOrOneNeverZero) {
  const std::string sha1 = Sha1Identifier();
  // The digest's text conversions are the last of the call.
  nphost::ResetCalls();
  Identifier();
  const long digestText = nphost::CallCount("MultiByteToWideChar") - 1;
  // Each attempt converts its input (W: size, copy) and its digest (M: size,
  // copy): W1 W2 .. M(digestText) M(+1), then SHA-1's W3 W4 .. M(+2) M(+3).
  struct Case {
    const char *kind;
    std::vector<long> at; // the calls failed
    uint32_t code;        // 0: silently
    int status;
    std::string result;
  };
  const std::string unhashed = "Unable to hash Machine ID. Error Code: ";
  const std::string noTranslation = unhashed + "0x459";
  const uint32_t own = ERROR_INVALID_PARAMETER;
  const std::string ownCode = unhashed + "0x57";
  const long d = digestText;
  const Case cases[] = {
      {"WideCharToMultiByte", {1}, 0, 0, sha1}, // the SHA-512 input
      {"WideCharToMultiByte", {2}, 0, 0, sha1}, // its second call
      {"WideCharToMultiByte", {1, 2}, 0, 9999, noTranslation}, // both inputs
      {"WideCharToMultiByte", {2, 4}, 0, 9999, noTranslation}, // both copies
      {"MultiByteToWideChar", {d}, 0, 0, sha1}, // the SHA-512 digest
      {"MultiByteToWideChar", {d, d + 1}, 0, 9999, noTranslation}, // both
      {"MultiByteToWideChar", {d + 1, d + 3}, 0, 9999, noTranslation},
      {"WideCharToMultiByte", {1, 3}, own, 9999, ownCode},
      {"WideCharToMultiByte", {2, 4}, own, 9999, ownCode},
      {"MultiByteToWideChar", {d, d + 2}, own, 9999, ownCode},
      {"MultiByteToWideChar", {d + 1, d + 3}, own, 9999, ownCode},
  };
  for (const Case &c : cases) {
    std::string calls;
    for (const long at : c.at)
      calls += " " + std::to_string(at);
    SCOPED_TRACE(std::string(c.kind) + calls +
                 (c.code ? " code " + std::to_string(c.code) : " silently"));
    nphost::ResetCalls();
    for (const long at : c.at)
      ASSERT_TRUE(c.code ? nphost::FailCalls(c.kind, at, 1, c.code)
                         : nphost::FailCallsSilently(c.kind, at));
    const nphost::Envelope envelope = EnvelopeOf(Call("GetMachineID"));
    EXPECT_TRUE(nphost::FailureInjected());
    EXPECT_EQ(envelope.status, c.status);
    EXPECT_EQ(envelope.result, c.result);
  }
}

constexpr char kStarted[] =
    R"({"result": "TRUE", "status": 0, "description": "success"})";
constexpr char kRefused[] =
    R"({"result": "FALSE", "status": 9999, "description": "unknown error"})";

TEST_F(FailingPlatform, FailedStartAnswersFalseAndStartsNothing) {
  launchtest::ScratchFolder scratch;
  const std::wstring program =
      scratch.Copy(fixtures::kSignedProgram, L"good.exe");
  const std::wstring record = launchtest::ExpectRecordIn(scratch);
  // Any failure but ERROR_ACCESS_DENIED, which inside a job that forbids
  // breaking away sends the start on without the request (LaunchProcess.h).
  ASSERT_TRUE(nphost::FailCalls("CreateProcessW", 1, 1, ERROR_FILE_NOT_FOUND));
  const CallResult call = Call("ExecuteProcess", {WideToUtf8(program), "x"});
  EXPECT_EQ(nphost::CallCount("CreateProcessW"), 1);
  EXPECT_EQ(call.text, kRefused);
  EXPECT_TRUE(DeleteFileW(program.c_str())) << "the program file is held";
  EXPECT_FALSE(launchtest::WaitForRecord(record, 0).present);
}

// From inside each signature call, the file being checked can be neither
// opened for writing nor deleted: the file started is the file checked.
TEST_F(FailingPlatform, CheckedFileIsHeldThroughoutTheSignatureCheck) {
  launchtest::ScratchFolder scratch;
  const std::wstring program =
      scratch.Copy(fixtures::kSignedProgram, L"good.exe");
  const std::wstring record = launchtest::ExpectRecordIn(scratch);
  struct Seen {
    long calls = 0;
    long writable = 0;
    long deleted = 0;
  } seen;
  auto tryToReplace = [&program, &seen] {
    ++seen.calls;
    const UniqueFileHandle writer(
        CreateFileW(program.c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (writer)
      ++seen.writable;
    if (DeleteFileW(program.c_str()))
      ++seen.deleted;
  };
  for (const char *kind :
       {"WinVerifyTrust", "CertOpenStore", "CertGetCertificateChain"})
    nphost::ObserveCalls(kind, tryToReplace);
  const CallResult call = Call("ExecuteProcess", {WideToUtf8(program), "x"});
  EXPECT_EQ(seen.calls, 3);
  EXPECT_EQ(seen.writable, 0);
  EXPECT_EQ(seen.deleted, 0);
  EXPECT_EQ(call.text, kStarted);
  EXPECT_TRUE(launchtest::WaitForRecord(record).present);
  EXPECT_TRUE(launchtest::DeleteWithin(program));
}

const std::wstring kStamped =
    std::wstring(fixtures::kCorpusStartsDir) + L"\\rfc3161-during-validity.exe";
const std::wstring kDualSigned =
    std::wstring(fixtures::kCorpusStartsDir) + L"\\dual-signed.exe";

struct StepCase {
  std::wstring program;
  const char *kind;
  long first;
  long count;
  uint32_t code;
  bool started;
};

// The call of a genuine program with the planned failures: its answer, and
// whether it started.
void ExpectStartedOrRefused(
    const StepCase &c,
    const std::function<CallResult(const std::string &)> &call) {
  SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.first) + "+" +
               std::to_string(c.count));
  nphost::ResetCalls();
  launchtest::ScratchFolder scratch;
  const std::wstring program = scratch.Copy(c.program, L"program.exe");
  const std::wstring record = launchtest::ExpectRecordIn(scratch);
  ASSERT_TRUE(nphost::FailCalls(c.kind, c.first, c.count, c.code));
  const CallResult answer = call(WideToUtf8(program));
  EXPECT_TRUE(nphost::FailureInjected());
  EXPECT_EQ(answer.text, c.started ? kStarted : kRefused);
  EXPECT_EQ(launchtest::WaitForRecord(record, c.started ? 120000 : 0).present,
            c.started);
  EXPECT_TRUE(launchtest::DeleteWithin(program));
}

// Each rule of the publisher check refuses a genuine program on its own when
// its step says no; every other step passes the file. Only "not found" ends
// the search for another certificate with the signer's issuer and serial.
TEST_F(FailingPlatform, EachStepOfThePublisherCheckRefusesOnItsOwn) {
  const std::wstring good = fixtures::kSignedProgram;
  const StepCase cases[] = {
      // A clean chain whose policy answers an error.
      {good, "CertVerifyCertificateChainPolicy", 1, 1,
       static_cast<uint32_t>(CERT_E_UNTRUSTEDROOT), false},
      // The certificate named by issuer and serial did not make the signature.
      {good, "CryptVerifySignatureW", 1, 1,
       static_cast<uint32_t>(NTE_BAD_SIGNATURE), false},
      // The search for a twin fails: a twin may still be there.
      {good, "CertFindCertificateInStore", 2, 1, ERROR_NOT_ENOUGH_MEMORY,
       false},
      {good, "CertFindCertificateInStore", 2, 1,
       static_cast<uint32_t>(CRYPT_E_NOT_FOUND), true},
      // A time stamp whose authority's chain, or whose signature, fails
      // refuses: it is never passed over for "now" (which would refuse this
      // expired signer anyway), nor taken as absent.
      {kStamped, "CertVerifyCertificateChainPolicy", 1, 1,
       static_cast<uint32_t>(CERT_E_UNTRUSTEDROOT), false},
      {kStamped, "CryptVerifySignatureW", 2, 1,
       static_cast<uint32_t>(NTE_BAD_SIGNATURE), false},
      {kStamped, "CertOpenStore", 2, 1, ERROR_NOT_ENOUGH_MEMORY, false},
  };
  for (const StepCase &c : cases)
    ExpectStartedOrRefused(c, [this](const std::string &path) {
      return Call("ExecuteProcess", {path, "x"});
    });
}

// XP SP2 cannot hash with SHA-2. There, a SHA-256 time stamp counts as absent
// and a SHA-256 nested signature is passed over: a dual-signed program still
// starts on its SHA-1 signature and SHA-1 countersignature. Any other failure
// of the same calls refuses, and so does a SHA-256 signature itself. The
// SHA-1 signature's digests and its countersignature's come first: four hash
// objects.
TEST_F(FailingPlatform, PlatformsWithoutSha2PassOverOnlyWhatNeedsIt) {
  const uint32_t noSuchAlgorithm = static_cast<uint32_t>(NTE_BAD_ALGID);
  const StepCase cases[] = {
      {kDualSigned, "CryptCreateHash", 5, 1000, noSuchAlgorithm, true},
      {kDualSigned, "CryptCreateHash", 5, 1000, ERROR_NOT_ENOUGH_MEMORY, false},
      {kDualSigned, "CryptCreateHash", 1, 1000, noSuchAlgorithm, false},
      {kStamped, "CryptCreateHash", 1, 1000, noSuchAlgorithm, false},
      // A system without the RSA and AES provider type verifies with the RSA
      // full type; any other failure to acquire it refuses.
      {kDualSigned, "CryptAcquireContextW", 1, 1,
       static_cast<uint32_t>(NTE_PROV_TYPE_NOT_DEF), true},
      {kDualSigned, "CryptAcquireContextW", 1, 1, ERROR_NOT_ENOUGH_MEMORY,
       false},
  };
  for (const StepCase &c : cases)
    ExpectStartedOrRefused(c, [this](const std::string &path) {
      return Call("ExecuteProcess", {path, "x"});
    });
}

// The page's relative text names another file once the browser's current
// directory has moved (any of its threads may move it at any time): the file
// started is the full path judged, not the text.
TEST_F(FailingPlatform, StartsTheFullPathJudgedThoughTheDirectoryMoves) {
  launchtest::ScratchFolder scratch;
  const std::wstring judged =
      scratch.Copy(fixtures::kSignedProgram, L"judged\\good.exe");
  scratch.Copy(fixtures::kUnsignedProgram, L"moved\\good.exe");
  const std::wstring moved = scratch.Path() + L"\\moved";
  const std::wstring record = launchtest::ExpectRecordIn(scratch);
  {
    launchtest::CurrentDirectory inJudged(scratch.Path() + L"\\judged");
    ASSERT_TRUE(inJudged.Changed());
    nphost::ObserveCalls("CreateProcessW",
                         [&moved] { SetCurrentDirectoryW(moved.c_str()); });
    EXPECT_EQ(Call("ExecuteProcess", {"good.exe", "x"}).text, kStarted);
  }
  const launchtest::Record seen = launchtest::WaitForRecord(record);
  ASSERT_TRUE(seen.present);
  EXPECT_TRUE(launchtest::SamePath(seen.module, judged))
      << WideToUtf8(seen.module);
  EXPECT_TRUE(launchtest::DeleteWithin(judged));
}

} // namespace
