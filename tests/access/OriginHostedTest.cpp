// Who may call, through the built library in the test browser: the page's
// origin decides before any work, for both methods, with the machine policy
// read from the machine's hive only.
#include "FixturePaths.h"
#include "bridge/TextConversion.h"
#include "common/WinHandles.h"
#include "host/accounting/Interception.h"
#include "host/browser/BrowserHost.h"
#include "host/browser/BrowserState.h"
#include "host/browser/BuiltPluginPath.h"
#include "host/runs/RunSupport.h"
#include "tests/launcher/Scratch.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace {

using nphost::PageOrigin;

constexpr char kRefusedMachineId[] =
    R"({"result": "", "status": 1510, "description": "Insufficient Permissions for action"})";
constexpr char kRefusedExecute[] =
    R"({"result": "FALSE", "status": 1510, "description": "Insufficient Permissions for action"})";
constexpr char kStarted[] =
    R"({"result": "TRUE", "status": 0, "description": "success"})";

PageOrigin NoText() {
  PageOrigin origin;
  origin.kind = PageOrigin::Kind::NoText;
  return origin;
}

PageOrigin BrowserError() {
  PageOrigin origin;
  origin.kind = PageOrigin::Kind::Error;
  return origin;
}

// An error, with the block of a served page's text handed over all the same.
PageOrigin BrowserErrorWithText() {
  PageOrigin origin = nphost::OriginOf(nphost::kDefaultPageOrigin);
  origin.kind = PageOrigin::Kind::ErrorWithText;
  return origin;
}

// The plug-in reads at most this much of the browser's origin text.
constexpr std::size_t kOriginBound = 512;

// A page under the built list's wildcard whose text is `length` long.
std::string WildcardPageOfLength(std::size_t length) {
  const std::string name = ".palomir.test";
  return "https://" + std::string(length - 8 - name.size(), 'a') + name;
}

// The policy value under a hive for the length of a test.
class PolicyValue {
public:
  PolicyValue(HKEY hive, const std::vector<std::wstring> &entries,
              DWORD type = REG_MULTI_SZ)
      : m_hive(hive) {
    EXPECT_TRUE(nphost::WriteOriginPolicy(hive, entries, type));
  }
  ~PolicyValue() { EXPECT_TRUE(nphost::RemoveOriginPolicy(m_hive)); }
  PolicyValue(const PolicyValue &) = delete;
  PolicyValue &operator=(const PolicyValue &) = delete;

private:
  HKEY m_hive;
};

class OriginTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string error;
    m_library = nphost::PluginLibrary::LoadStarted(
        nphost::BuiltPluginPath(), nphost::kPalomirMimeType, error);
    ASSERT_TRUE(m_library) << error;
    m_page = std::make_unique<nphost::PluginInstance>(*m_library);
    ASSERT_EQ(m_page->New(), NPERR_NO_ERROR);
    ASSERT_EQ(m_page->SetWindow(), NPERR_NO_ERROR);
    ASSERT_NE(m_page->ScriptableObject(), nullptr);
    m_program = m_scratch.Copy(fixtures::kSignedProgram, L"good.exe");
  }
  void TearDown() override {
    nphost::SetPageOrigin(PageOrigin());
    m_page.reset();
    m_library.reset();
    EXPECT_TRUE(nphost::LedgerClean())
        << nphost::DescribeLedger(nphost::CurrentLedger());
  }

  // One call from a page of `origin`: its answer's text, with the work it
  // reached in `reached`. The origin text and the answer are freed once the
  // script has read it.
  std::string Call(const PageOrigin &origin, const std::string &method,
                   std::string &reached) {
    nphost::SetPageOrigin(origin);
    const std::string path = WideToUtf8(m_program);
    const std::string arguments = "from-page";
    const std::vector<NPVariant> args = {nphost::StringVariant(path),
                                         nphost::StringVariant(arguments)};
    nphost::ResetCalls();
    const nphost::CallResult call = m_page->Invoke(
        method, method == "ExecuteProcess" ? args : std::vector<NPVariant>{});
    reached = nphost::WorkReached();
    nphost::ResetCalls();
    EXPECT_EQ(nphost::CurrentLedger().liveBlocks, 0);
    EXPECT_TRUE(call.succeeded);
    EXPECT_FALSE(call.exceptionSet) << call.exception;
    return call.type == NPVariantType_String ? call.text : "(void)";
  }

  // Both methods refused, the same answer whatever the page asked, and no
  // work reached.
  void ExpectRefused(const PageOrigin &origin) {
    std::string reached;
    EXPECT_EQ(Call(origin, "GetMachineID", reached), kRefusedMachineId);
    EXPECT_EQ(reached, "");
    EXPECT_EQ(Call(origin, "ExecuteProcess", reached), kRefusedExecute);
    EXPECT_EQ(reached, "");
  }

  // Both methods do their work: the machine's identifier, and the signed
  // program started with the page's arguments.
  void ExpectAllowed(const PageOrigin &origin) {
    std::string reached;
    const std::string identifier = Call(origin, "GetMachineID", reached);
    EXPECT_NE(reached, ""); // the counts see the work of a served page
    EXPECT_EQ(identifier.rfind(R"({"result": ")", 0), 0u) << identifier;
    EXPECT_NE(identifier.find(R"(", "status": 0, "description": "success"})"),
              std::string::npos)
        << identifier;
    const std::wstring record = launchtest::ExpectRecordIn(m_scratch);
    EXPECT_EQ(Call(origin, "ExecuteProcess", reached), kStarted);
    const launchtest::Record seen = launchtest::WaitForRecord(record);
    EXPECT_TRUE(seen.present);
    EXPECT_EQ(seen.commandLine, m_program + L" from-page");
    EXPECT_TRUE(launchtest::DeleteWithin(record));
  }

  launchtest::ScratchFolder m_scratch;
  std::wstring m_program;
  std::unique_ptr<nphost::PluginLibrary> m_library;
  std::unique_ptr<nphost::PluginInstance> m_page;
};

TEST_F(OriginTest, PagesOfTheBuiltListAreServed) {
  const std::vector<std::string> pages = {
      "https://palomir.test", "https://PALOMIR.Test", "https://a.palomir.test",
      "https://a.b-c.d9.palomir.test", "https://x.Palomir.TEST",
      // just below the bound of the text read, and at it
      WildcardPageOfLength(kOriginBound - 1),
      WildcardPageOfLength(kOriginBound)};
  for (const std::string &text : pages) {
    SCOPED_TRACE(text.size() > 40 ? std::to_string(text.size()) : text);
    ExpectAllowed(nphost::OriginOf(text));
  }
}

// The built list answers for its pages alone: no registry read, which costs
// and shows a monitor what the page was.
TEST_F(OriginTest, APageOnTheBuiltListMakesNoRegistryRead) {
  struct Case {
    const char *page;
    bool policyRead;
  };
  for (const Case &c : {Case{"https://palomir.test", false},
                        Case{"https://a.palomir.test", false},
                        Case{"https://elsewhere.test", true}}) {
    SCOPED_TRACE(c.page);
    nphost::SetPageOrigin(nphost::OriginOf(c.page));
    nphost::ResetCalls();
    EXPECT_TRUE(m_page->Invoke("GetMachineID").succeeded);
    const long reads = nphost::CallCount("RegOpenKeyExW") +
                       nphost::CallCount("RegQueryValueExW");
    EXPECT_EQ(reads > 0, c.policyRead) << reads;
    nphost::ResetCalls();
  }
}

TEST_F(OriginTest, EveryOtherPageIsRefusedBeforeAnyWork) {
  const std::string longHost(600, 'a');
  const char *refused[] = {
      // another scheme, or another port
      "http://palomir.test", "HTTPS://palomir.test", "wss://palomir.test",
      "https://palomir.test:8443", "https://a.palomir.test:1",
      // the default port written out is no serialised origin
      "https://palomir.test:443", "https://palomir.test:0",
      "https://palomir.test:65536", "https://palomir.test:08443",
      "https://palomir.test:",
      // a name that merely contains or ends with an allowed one
      "https://evilpalomir.test", "https://evil-palomir.test",
      "https://palomir.test.evil.example", "https://palomir.testx",
      "https://palomir.tes", "https://test",
      // opaque and absent origins
      "null", "",
      // no serialised origin
      "https://palomir.test/", "https://palomir.test/path",
      "https://palomir.test?q", "https://palomir.test#f",
      "https://user@palomir.test", "https://user:pw@palomir.test",
      " https://palomir.test", "https://palomir.test ", "https://palo mir.test",
      "https://palomir.test\t", "https://palomir.test.",
      "https://a.palomir.test.", "https://.palomir.test",
      "https://a..palomir.test", "https://*.palomir.test", "https://*",
      "https://\xc3\xa4.palomir.test", "https://p\xc3\xa1lomir.test",
      "https://%61.palomir.test", "https://palomir%2etest",
      "https://a.palomir.test\\", "https://[::1]", "https://127.0.0.1",
      "https://1.palomir.test.0", "https://", "https://palomir.test\r\n",
      "//palomir.test", "palomir.test", "https:palomir.test",
      "https:///palomir.test"};
  for (const char *text : refused) {
    SCOPED_TRACE(text);
    ExpectRefused(nphost::OriginOf(text));
  }
  SCOPED_TRACE("longer than any origin");
  ExpectRefused(nphost::OriginOf("https://" + longHost + ".palomir.test"));
}

// Just above the bound: refused whole, though a served name. Cut to the bound,
// the second would name a served page.
TEST_F(OriginTest, AnOriginTextPastTheBoundIsRefusedWhole) {
  {
    SCOPED_TRACE("one past the bound");
    ExpectRefused(nphost::OriginOf(WildcardPageOfLength(kOriginBound + 1)));
  }
  {
    SCOPED_TRACE("a served name at the bound, then more");
    ExpectRefused(
        nphost::OriginOf(WildcardPageOfLength(kOriginBound) + ".evil.example"));
  }
}

TEST_F(OriginTest, APageWhoseBrowserGivesNoOriginIsRefused) {
  SCOPED_TRACE("no text");
  ExpectRefused(NoText());
  SCOPED_TRACE("an error");
  ExpectRefused(BrowserError());
  // The text is not read, and its block is freed all the same (Call checks).
  SCOPED_TRACE("an error, with a served page's text");
  ExpectRefused(BrowserErrorWithText());
}

// The refusal says nothing about what the page passed.
TEST_F(OriginTest, TheRefusalDoesNotDependOnTheArguments) {
  nphost::SetPageOrigin(nphost::OriginOf("https://evil.example"));
  const std::string path = WideToUtf8(m_program);
  const std::string empty;
  const std::vector<std::vector<NPVariant>> argumentSets = {
      {},
      {nphost::StringVariant(path)},
      {nphost::StringVariant(path), nphost::StringVariant(path)},
      {nphost::StringVariant(empty), nphost::StringVariant(empty)},
      {NPVariant{NPVariantType_Int32, {}}, NPVariant{NPVariantType_Null, {}}},
  };
  for (const std::string method : {"GetMachineID", "ExecuteProcess"}) {
    for (const std::vector<NPVariant> &args : argumentSets) {
      nphost::ResetCalls();
      const nphost::CallResult call = m_page->Invoke(method, args);
      EXPECT_EQ(nphost::WorkReached(), "");
      EXPECT_EQ(call.text,
                method == "GetMachineID" ? kRefusedMachineId : kRefusedExecute);
    }
  }
  // Names that are no method answer as for any page.
  for (const char *name : {"getMachineID", "executeprocess", "valueOf", "x"}) {
    const nphost::CallResult call = m_page->Invoke(name);
    EXPECT_TRUE(call.succeeded);
    EXPECT_EQ(call.type, NPVariantType_Void) << name;
  }
}

TEST_F(OriginTest, AnOriginAddedByMachinePolicyIsServed) {
  const PolicyValue policy(HKEY_LOCAL_MACHINE,
                           {L"https://policy-added.test",
                            L"https://*.policy-wild.test",
                            L"https://policy-port.test:8443"});
  for (const char *text :
       {"https://policy-added.test", "https://Policy-Added.test",
        "https://a.b.policy-wild.test", "https://policy-port.test:8443"}) {
    SCOPED_TRACE(text);
    ExpectAllowed(nphost::OriginOf(text));
  }
  for (const char *text :
       {"https://policy-wild.test", "https://policy-port.test",
        "https://x.policy-added.test", "https://notpolicy-added.test"}) {
    SCOPED_TRACE(text);
    ExpectRefused(nphost::OriginOf(text));
  }
}

TEST_F(OriginTest, MalformedPolicyEntriesAreIgnoredOneByOne) {
  const PolicyValue policy(
      HKEY_LOCAL_MACHINE,
      {L"http://policy-http.test", L"https://POLICY-UPPER.test", L"*",
       L"https://policy-path.test/", L"https://a.*.policy-mid.test",
       L"https://policy-big.test:70000", L"https://p\u00e4licy.test",
       // read into 32 bits, its port would be 8443
       L"https://policy-wrap.test:4294975739",
       // narrowed to bytes, it would read https://policy-ahop.test
       L"https://policy-\u0161hop.test", L"https://policy-good.test", L"",
       L"https://policy-dot.test."});
  ExpectAllowed(nphost::OriginOf("https://policy-good.test"));
  for (const char *text :
       {"http://policy-http.test", "https://policy-http.test",
        "https://policy-upper.test", "https://evil.example",
        "https://policy-path.test", "https://a.b.policy-mid.test",
        "https://policy-big.test:70000", "https://p\xc3\xa4licy.test",
        "https://policy-wrap.test:8443", "https://policy-ahop.test",
        "https://policy-dot.test"}) {
    SCOPED_TRACE(text);
    ExpectRefused(nphost::OriginOf(text));
  }
}

// A value longer than the reader's bound is no list of sites: none of it is
// read, not even the entries that fit.
TEST_F(OriginTest, APolicyValueOverItsBoundIsIgnoredWhole) {
  constexpr std::size_t kBoundBytes = 64 * 1024;
  const std::wstring served = L"https://policy-bound.test";
  // The entry, a filler entry and their terminators, then the list's.
  const std::size_t fillerAtBound =
      kBoundBytes / sizeof(wchar_t) - (served.size() + 1) - 1 - 1;
  {
    SCOPED_TRACE("at the bound");
    const PolicyValue policy(HKEY_LOCAL_MACHINE,
                             {served, std::wstring(fillerAtBound, L'x')});
    ExpectAllowed(nphost::OriginOf("https://policy-bound.test"));
  }
  {
    SCOPED_TRACE("one unit over it");
    const PolicyValue policy(HKEY_LOCAL_MACHINE,
                             {served, std::wstring(fillerAtBound + 1, L'x')});
    ExpectRefused(nphost::OriginOf("https://policy-bound.test"));
  }
}

TEST_F(OriginTest, PolicyOnlyCountsFromTheMachinesHiveAsAList) {
  {
    SCOPED_TRACE("the user's hive");
    const PolicyValue user(HKEY_CURRENT_USER, {L"https://policy-user.test"});
    ExpectRefused(nphost::OriginOf("https://policy-user.test"));
  }
  {
    SCOPED_TRACE("a single text, not a list");
    const PolicyValue single(HKEY_LOCAL_MACHINE, {L"https://policy-sz.test"},
                             REG_SZ);
    ExpectRefused(nphost::OriginOf("https://policy-sz.test"));
  }
}

// The browser may keep the object past NPP_Destroy; its instance is gone and
// is never asked about.
TEST_F(OriginTest, AnObjectWhoseInstanceIsGoneIsRefused) {
  NPObject *object = m_page->ScriptableObject();
  nphost::state::RetainObject(object);
  ASSERT_EQ(m_page->Destroy(), NPERR_NO_ERROR);
  const std::size_t getValue = offsetof(NPNetscapeFuncs, getvalue);
  const long asked = nphost::BrowserCallCount(getValue);
  for (const std::string method : {"GetMachineID", "ExecuteProcess"}) {
    NPVariant result;
    result.type = NPVariantType_Void;
    result.value.objectValue = nullptr;
    nphost::ResetCalls();
    ASSERT_TRUE(object->_class->invoke(object, nphost::StringIdentifier(method),
                                       nullptr, 0, &result));
    EXPECT_EQ(nphost::WorkReached(), "");
    ASSERT_EQ(result.type, NPVariantType_String);
    EXPECT_EQ(std::string(result.value.stringValue.UTF8Characters,
                          result.value.stringValue.UTF8Length),
              method == "GetMachineID" ? kRefusedMachineId : kRefusedExecute);
    nphost::state::ReleaseVariantValue(&result);
  }
  EXPECT_EQ(nphost::BrowserCallCount(getValue), asked);
  nphost::state::ReleaseObject(object);
}

} // namespace
