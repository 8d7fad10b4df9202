// The host program as a browser drives it: started directly (Firefox) or
// through cmd.exe (Chromium), frames in and out. Its answers are compared with
// the plug-in's for the same calls from the same pages, the same table
// through each door.
#include "tests/nativehost/HostProcess.h"

#include "FixturePaths.h"
#include "host/browser/BrowserHost.h"
#include "host/browser/BuiltPluginPath.h"
#include "host/runs/RunSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>

namespace {

using namespace hosttest;

std::wstring TempPath(const wchar_t *name) {
  wchar_t dir[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, dir);
  return std::wstring(dir) + name + std::to_wstring(GetCurrentProcessId());
}

class HostTest : public ::testing::Test {
protected:
  void Start(bool throughCmd = false) {
    HostStart start;
    start.program = BuiltHostPath();
    start.args = throughCmd ? ChromiumCaller() : FirefoxCaller();
    start.throughCmd = throughCmd;
    std::string error;
    ASSERT_TRUE(m_host.Start(start, error)) << error;
  }
  // The input closed: the host ends with 0, having written nothing more and
  // logged nothing.
  void ExpectCleanEnd() {
    m_host.CloseInput();
    EXPECT_EQ(m_host.ReadRest(), "");
    EXPECT_EQ(m_host.WaitExit(), 0u);
    EXPECT_EQ(m_host.ErrorText(), "");
  }
  CHostProcess m_host;
};

// The plug-in in this process, as the test browser runs it, for the answers
// the host must equal.
class PluginPage {
public:
  PluginPage() {
    std::string error;
    m_library = nphost::PluginLibrary::LoadStarted(
        nphost::BuiltPluginPath(), nphost::kPalomirMimeType, error);
    if (!m_library) {
      ADD_FAILURE() << "the plug-in did not load: " << error;
      return;
    }
    m_instance = std::make_unique<nphost::PluginInstance>(*m_library);
    if (m_instance->New() != NPERR_NO_ERROR ||
        m_instance->SetWindow() != NPERR_NO_ERROR ||
        m_instance->ScriptableObject() == nullptr) {
      ADD_FAILURE() << "the plug-in did not embed";
      m_instance.reset();
    }
  }
  std::string Call(const std::string &origin, const std::string &method,
                   const std::vector<std::string> &args) {
    if (!m_instance)
      return "(no plug-in)";
    nphost::SetPageOrigin(nphost::OriginOf(origin));
    const nphost::CallResult call = m_instance->InvokeStrings(method, args);
    nphost::SetPageOrigin(nphost::PageOrigin());
    return call.type == NPVariantType_String ? call.text : "(not a string)";
  }

private:
  std::unique_ptr<nphost::PluginLibrary> m_library;
  std::unique_ptr<nphost::PluginInstance> m_instance;
};

// Both methods, from pages that may call and pages that may not: the host
// answers each with the plug-in's envelope and the request's id, and starts
// the signed program exactly when the plug-in would.
TEST_F(HostTest, AnswersBothMethodsAsThePluginDoes) {
  const std::wstring record = TempPath(L"host-record-");
  DeleteFileW(record.c_str());
  SetEnvironmentVariableW(fixtures::kRecordVariable, record.c_str());
  Start();
  PluginPage plugin;
  const std::string program = Utf8(fixtures::kSignedProgram);
  struct Case {
    const char *origin;
    const char *method;
    std::vector<std::string> args;
    bool starts;
  };
  const Case cases[] = {
      {"https://palomir.test", "GetMachineID", {}, false},
      {"https://shop.palomir.test", "GetMachineID", {"ignored"}, false},
      {"https://evil.example", "GetMachineID", {}, false},
      {"https://palomir.test.evil.example", "GetMachineID", {}, false},
      {"null", "GetMachineID", {}, false},
      {"https://palomir.test",
       "ExecuteProcess",
       {program, "host marker"},
       true},
      {"https://evil.example", "ExecuteProcess", {program, "x"}, false},
      {"https://palomir.test", "ExecuteProcess", {program}, false},
      {"https://palomir.test",
       "ExecuteProcess",
       {Utf8(fixtures::kUnsignedProgram), "x"},
       false},
  };
  int id = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.origin) + " " + c.method);
    const std::string expected = plugin.Call(c.origin, c.method, c.args);
    if (c.starts) {
      ASSERT_TRUE(WaitForFile(record, 60000)) << "the plug-in's start";
      DeleteFileW(record.c_str());
    }
    const std::string idText = std::to_string(++id);
    EXPECT_EQ(m_host.Ask(RequestOf(idText, c.origin, c.method, c.args)),
              AnswerOf(idText, expected));
    if (c.starts) {
      ASSERT_TRUE(WaitForFile(record, 60000)) << "the host's start";
      EXPECT_EQ(ReadFileText(record), Utf8(fixtures::kSignedProgram) + "\n" +
                                          program + " host marker\n");
      DeleteFileW(record.c_str());
    }
  }
  // A string id comes back as given.
  EXPECT_EQ(m_host.Ask(RequestOf("\"req-\\u00e9\"", "https://evil.example",
                                 "GetMachineID", {})),
            AnswerOf("\"req-\xC3\xA9\"", EmptyEnvelope(1510)));
  ExpectCleanEnd();
  EXPECT_EQ(GetFileAttributesW(record.c_str()), INVALID_FILE_ATTRIBUTES)
      << "a refused call started a program";
}

// A page the machine policy adds is served as the plug-in serves it; the
// policy is read on every request, as the plug-in reads it on every call.
TEST_F(HostTest, AnswersPagesTheMachinePolicyAdds) {
  ASSERT_TRUE(nphost::WriteOriginPolicy(HKEY_LOCAL_MACHINE,
                                        {L"https://host-policy.test:8443"}));
  Start();
  PluginPage plugin;
  for (const char *origin :
       {"https://host-policy.test:8443", "https://host-policy.test"}) {
    SCOPED_TRACE(origin);
    const std::string expected = plugin.Call(origin, "GetMachineID", {});
    EXPECT_EQ(m_host.Ask(RequestOf("1", origin, "GetMachineID", {})),
              AnswerOf("1", expected));
  }
  EXPECT_TRUE(nphost::RemoveOriginPolicy(HKEY_LOCAL_MACHINE));
  EXPECT_EQ(m_host.Ask(RequestOf("2", "https://host-policy.test:8443",
                                 "GetMachineID", {})),
            AnswerOf("2", EmptyEnvelope(1510)));
  ExpectCleanEnd();
}

constexpr char kRefusedPage[] = "https://evil.example";
constexpr char kAllowedPage[] = "https://palomir.test";

std::string Members(const std::string &origin, const std::string &method,
                    const std::string &args) {
  return "\"origin\":" + JsonString(origin) +
         ",\"method\":" + JsonString(method) + ",\"args\":" + args;
}

// Every class of bad input gets its status and the id where it could be
// read, in order, from one host that keeps serving.
TEST_F(HostTest, BadInputGetsItsAnswerAndTheHostKeepsServing) {
  Start();
  const std::string refused = Members(kRefusedPage, "GetMachineID", "[]");
  const std::string allowed = Members(kAllowedPage, "GetMachineID", "[]");
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string nested = std::string(10, '[') + std::string(10, ']');
  const std::string longOrigin = "https://" + std::string(505, 'a') + ".test";
  struct Case {
    const char *what;
    std::string request;
    std::string id; // as answered
    int status;
  };
  const Case cases[] = {
      // Not JSON, not UTF-8, not an object.
      {"not JSON", "not json", "null", 9002},
      {"cut short after the id", "{\"id\":1,", "1", 9002},
      {"trailing bytes", "{\"id\":2," + refused + "}x", "2", 9002},
      {"two objects", "{\"id\":3," + refused + "} {}", "3", 9002},
      {"an array", "[1]", "null", 9002},
      {"a string", "\"x\"", "null", 9002},
      {"a number", "5", "null", 9002},
      {"null", "null", "null", 9002},
      {"invalid UTF-8",
       "{\"id\":4," +
           Members("https://ev\xFFil.example", "GetMachineID", "[]") + "}",
       "4", 9002},
      {"an overlong encoding",
       "{\"id\":5," + Members(kRefusedPage, "GetMachineID", "[\"\xC0\xAF\"]") +
           "}",
       "5", 9002},
      {"an encoded surrogate",
       "{\"id\":6," +
           Members(kRefusedPage, "GetMachineID", "[\"\xED\xA0\x80\"]") + "}",
       "6", 9002},
      // Missing members, members of the wrong type, and others.
      {"no args",
       "{\"id\":7,\"origin\":\"https://"
       "evil.example\",\"method\":\"GetMachineID\"}",
       "7", 9002},
      {"no id", "{" + refused + "}", "null", 9002},
      {"a fractional id", "{\"id\":1.5," + refused + "}", "null", 9002},
      {"a boolean id", "{\"id\":true," + refused + "}", "null", 9002},
      {"an object id", "{\"id\":{}," + refused + "}", "null", 9002},
      {"a numeric origin",
       "{\"id\":8,\"origin\":5,\"method\":\"GetMachineID\",\"args\":[]}", "8",
       9002},
      {"a null method",
       "{\"id\":9,\"origin\":\"https://"
       "evil.example\",\"method\":null,\"args\":[]}",
       "9", 9002},
      {"args a string",
       "{\"id\":10," + Members(kRefusedPage, "GetMachineID", "\"x\"") + "}",
       "10", 9002},
      {"args an object",
       "{\"id\":11," + Members(kRefusedPage, "GetMachineID", "{}") + "}", "11",
       9002},
      {"another member", "{\"id\":12," + refused + ",\"extra\":1}", "12", 9002},
      // Duplicate keys, at the top and inside args.
      {"two origins",
       "{\"id\":13," + allowed + ",\"origin\":\"https://evil.example\"}", "13",
       9002},
      {"two ids", "{\"id\":14,\"id\":15," + refused + "}", "null", 9002},
      {"a duplicate inside args",
       "{\"id\":16," +
           Members(kRefusedPage, "GetMachineID", "[{\"a\":1,\"a\":2}]") + "}",
       "16", 9002},
      // NULs and lone surrogates: valid JSON, but no text.
      {"a NUL in the origin",
       "{\"id\":17," +
           Members(std::string("https://palomir.test\0", 21), "GetMachineID",
                   "[]") +
           "}",
       "17", 9002},
      {"a NUL in the method",
       "{\"id\":18," +
           Members(kAllowedPage, std::string("GetMachineID\0", 13), "[]") + "}",
       "18", 9002},
      {"a NUL in the id", "{\"id\":\"a\\u0000\"," + refused + "}", "null",
       9002},
      {"a high surrogate alone",
       "{\"id\":19," + Members(kRefusedPage, "GetMachineID", "[\"\\uD800\"]") +
           "}",
       "19", 9002},
      {"a low surrogate alone",
       "{\"id\":20," + Members(kRefusedPage, "GetMachineID", "[\"\\uDC00x\"]") +
           "}",
       "20", 9002},
      {"a lone surrogate id", "{\"id\":\"\\uDC00\"," + refused + "}", "null",
       9002},
      // Depth and size.
      {"deep nesting",
       "{\"id\":21," + Members(kRefusedPage, "GetMachineID", "[" + deep + "]") +
           "}",
       "21", 9002},
      {"a huge number",
       "{\"id\":22," + Members(kRefusedPage, "GetMachineID", "[1e400]") + "}",
       "22", 9002},
      {"a huge id", "{\"id\":1e30," + refused + "}", "null", 9002},
      {"the largest id", "{\"id\":18446744073709551615," + refused + "}",
       "18446744073709551615", 1510},
      {"the least id", "{\"id\":-9223372036854775808," + refused + "}",
       "-9223372036854775808", 1510},
      // The method's name before the origin, the origin before the arguments.
      {"an unknown method",
       "{\"id\":23," + Members(kAllowedPage, "getMachineID", "[]") + "}", "23",
       9003},
      {"an unknown method, refused page",
       "{\"id\":24," + Members(kRefusedPage, "valueOf", "[]") + "}", "24",
       9003},
      {"an object argument",
       "{\"id\":25," + Members(kAllowedPage, "GetMachineID", "[{}]") + "}",
       "25", 9002},
      {"an array argument",
       "{\"id\":26," +
           Members(kAllowedPage, "ExecuteProcess", "[\"x\"," + nested + "]") +
           "}",
       "26", 9002},
      {"an object argument, refused page",
       "{\"id\":27," + Members(kRefusedPage, "GetMachineID", "[{},[]]") + "}",
       "27", 1510},
      {"an origin with a path",
       "{\"id\":28," + Members("https://palomir.test/", "GetMachineID", "[]") +
           "}",
       "28", 1510},
      {"an origin longer than any",
       "{\"id\":29," + Members(longOrigin, "GetMachineID", "[]") + "}", "29",
       1510},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(m_host.Ask(c.request), AnswerOf(c.id, EmptyEnvelope(c.status)));
  }
  // Values a variant carries get the plug-in's answer, not a bad-input one.
  const std::string falseAnswer =
      R"({"result": "FALSE", "status": 9999, "description": "unknown error"})";
  const char *plugInAnswers[] = {"[5,\"x\"]", "[\"C:\\\\a\\u0000.exe\",\"x\"]",
                                 "[\"x\"]", "[]", "[null,true]"};
  for (const char *args : plugInAnswers) {
    SCOPED_TRACE(args);
    EXPECT_EQ(m_host.Ask("{\"id\":\"p\"," +
                         Members(kAllowedPage, "ExecuteProcess", args) + "}"),
              AnswerOf("\"p\"", falseAnswer));
  }
  ExpectCleanEnd();
}

// Frames: an empty one is refused, a longer one than the limit is read and
// discarded in pieces and answered 9004, and the stream stays in step; a
// length byte of 0x1A, the C runtime's end of text, is read as any other.
TEST_F(HostTest, FramesOfEveryLengthAreAnsweredInStep) {
  Start();
  const std::string refused =
      "{\"id\":1," + Members(kRefusedPage, "GetMachineID", "[]") + "}";
  const std::string refusedAnswer = AnswerOf("1", EmptyEnvelope(1510));
  EXPECT_EQ(m_host.Ask(""), AnswerOf("null", EmptyEnvelope(9002)));
  EXPECT_EQ(m_host.Ask(refused), refusedAnswer);
  const std::size_t limit = 512 * 1024;
  // Exactly the limit: JSON padded with blanks, answered.
  EXPECT_EQ(m_host.Ask(refused + std::string(limit - refused.size(), ' ')),
            refusedAnswer);
  EXPECT_EQ(m_host.Ask(refused + std::string(limit + 1 - refused.size(), ' ')),
            AnswerOf("null", EmptyEnvelope(9004)));
  EXPECT_EQ(m_host.Ask(std::string(3 * limit, '[')),
            AnswerOf("null", EmptyEnvelope(9004)));
  EXPECT_EQ(m_host.Ask(refused), refusedAnswer);
  const std::string short26 = "{\"id\":2}" + std::string(26 - 8, ' ');
  EXPECT_EQ(m_host.Ask(short26), AnswerOf("2", EmptyEnvelope(9002)));
  EXPECT_EQ(m_host.Ask(refused), refusedAnswer);
  ExpectCleanEnd();
}

// The input ends inside a frame: the stream is out of step, so the host ends
// cleanly without an answer.
TEST_F(HostTest, AFrameCutShortEndsTheHostCleanly) {
  const std::string cuts[] = {std::string("\x05\x00", 2),
                              std::string("\x64\x00\x00\x00{\"id\":1", 11)};
  for (const std::string &cut : cuts) {
    CHostProcess host;
    HostStart start;
    start.program = BuiltHostPath();
    start.args = FirefoxCaller();
    std::string error;
    ASSERT_TRUE(host.Start(start, error)) << error;
    ASSERT_TRUE(host.SendRaw(cut));
    host.CloseInput();
    EXPECT_EQ(host.ReadRest(), "");
    EXPECT_EQ(host.WaitExit(), 0u);
    EXPECT_EQ(host.ErrorText(), "");
  }
}

// Only the callers of the built list, as each browser names them, are
// served; any other start answers nothing and exits with 1.
TEST(HostCaller, OnlyTheBuiltExtensionsAreServed) {
  const std::wstring chromium =
      L"chrome-extension://pdkflckjknakbpcbfegelioffgmblbig/";
  const std::wstring manifest = L"C:\\Palomir\\com.palomir.plugin.json";
  struct Case {
    std::vector<std::wstring> args;
    bool served;
  };
  const Case cases[] = {
      {{chromium}, true},
      {{chromium, L"--parent-window=0"}, true},
      {{chromium, L"--parent-window=4242"}, true},
      {{manifest, L"extension@palomir.test"}, true},
      {{}, false},
      {{chromium, L"--parent-window="}, false},
      {{chromium, L"--parent-window=12x"}, false},
      {{chromium, L"--parent-window=0", L"x"}, false},
      {{chromium, L"extension@palomir.test"}, false},
      {{L"chrome-extension://pdkflckjknakbpcbfegelioffgmblbig"}, false},
      {{L"chrome-extension://PDKFLCKJKNAKBPCBFEGELIOFFGMBLBIG/"}, false},
      {{L"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"}, false},
      {{L"chrome-extension://pdkflckjknakbpcbfegelioffgmblbig/x/"}, false},
      {{L"chrome-extension://extension@palomir.test/"}, false},
      {{manifest, L"other@palomir.test"}, false},
      {{manifest, L"Extension@palomir.test"}, false},
      {{manifest, L"pdkflckjknakbpcbfegelioffgmblbig"}, false},
      {{manifest}, false},
      {{L"extension@palomir.test"}, false},
      {{L"", L"extension@palomir.test"}, false},
      {{manifest, L"extension@palomir.test", L"x"}, false},
  };
  const std::string request = RequestOf("1", kRefusedPage, "GetMachineID", {});
  for (const Case &c : cases) {
    std::wstring shown;
    for (const std::wstring &arg : c.args)
      shown += L"[" + arg + L"]";
    SCOPED_TRACE(Utf8(shown));
    CHostProcess host;
    HostStart start;
    start.program = BuiltHostPath();
    start.args = c.args;
    std::string error;
    ASSERT_TRUE(host.Start(start, error)) << error;
    host.Send(request); // may find the input closed already
    host.CloseInput();
    const std::string output = host.ReadRest();
    const uint32_t length =
        static_cast<uint32_t>(AnswerOf("1", EmptyEnvelope(1510)).size());
    EXPECT_EQ(output,
              c.served
                  ? std::string(reinterpret_cast<const char *>(&length), 4) +
                        AnswerOf("1", EmptyEnvelope(1510))
                  : std::string());
    EXPECT_EQ(host.WaitExit(), c.served ? 0u : 1u);
    EXPECT_EQ(host.ErrorText(), "");
  }
}

// Chromium browsers on Windows start the host through cmd.exe, which hands
// the streams on; the answers are the same.
TEST_F(HostTest, StartedThroughCmdAsChromiumDoes) {
  Start(true);
  EXPECT_EQ(
      m_host.Ask(
          RequestOf("\"c\"", kRefusedPage, "ExecuteProcess", {"x", "y"})),
      AnswerOf(
          "\"c\"",
          R"({"result": "FALSE", "status": 1510, "description": "Insufficient Permissions for action"})"));
  const std::string answer =
      m_host.Ask(RequestOf("7", kAllowedPage, "GetMachineID", {}));
  EXPECT_EQ(answer.substr(0, 35),
            "{\"id\":7,\"envelope\":\"{\\\"result\\\": \\\"");
  EXPECT_NE(answer.find("\\\"status\\\": 0"), std::string::npos) << answer;
  ExpectCleanEnd();
}

} // namespace
