// What page script gets from the scriptable object: which names run a command,
// and how a failing command is answered.
#include "bridge/ResultEnvelope.h"
#include "bridge/StatusTable.h"
#include "npapi/BrowserFuncs.h"
#include "plugin/PalomirFirefoxApiProvider.h"
#include "tests/plugin/ShellFixture.h"

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace {

using fakebrowser::State;
using fakebrowser::StringOf;

// What a command that throws leaves in the result: an empty result with status 9999.
constexpr char kFailureEnvelope[] =
    R"({"result": "", "status": 9999, "description": "unknown error"})";
constexpr char kTrueEnvelope[] =
    R"({"result": "TRUE", "status": 0, "description": "success"})";

// Builds on ShellTest to get the scriptable object for its instance; each test holds one reference
// to it, released in TearDown.
class ScriptableObjectTest : public ShellTest {
protected:
  void SetUp() override {
    ShellTest::SetUp();
    // A null object stops the test before any call is made on it.
    m_object = Scriptable();
    ASSERT_NE(m_object, nullptr);
  }
  void TearDown() override {
    ShellTest::TearDown();
    // m_object is still null if SetUp stopped early, so it is released only when set.
    if (m_object)
      BrowserFuncs.releaseobject(m_object);
    // Runs after the release, so by this point the object and every block must be gone.
    EXPECT_TRUE(fakebrowser::Clean()) << "a block or object outlived the test";
  }

  // What one invoke left behind: its return value, the result's type, and its text read before the
  // result was released.
  struct Answer {
    bool succeeded;
    NPVariantType type;
    std::string text;
  };
  // One script call as a browser makes it: void result in, result released
  // after it was read.
  Answer Call(NPIdentifier name, const NPVariant *args = nullptr,
              uint32_t argCount = 0) {
    NPVariant result = {};
    result.type = NPVariantType_Void;
    // Clears the recorded exception so each call's message is checked on its own.
    State().exception.clear();
    Answer answer{
        m_object->_class->invoke(m_object, name, args, argCount, &result),
        result.type, StringOf(result)};
    // The text was already copied into the Answer, so releasing the browser's block here is safe
    // for the caller.
    fakebrowser::ReleaseVariant(result);
    return answer;
  }
  Answer Call(const std::string &name) {
    return Call(fakebrowser::StringId(name));
  }

  NPObject *m_object = nullptr;
};

// A version 3 class record; the null slots tell the browser the object has no such operation.
TEST_F(ScriptableObjectTest, ClassRecordOffersOnlyItsSlots) {
  const NPClass *c = m_object->_class;
  EXPECT_EQ(c->structVersion, 3u);
  EXPECT_EQ(c->invalidate, nullptr);
  EXPECT_EQ(c->setProperty, nullptr);
  EXPECT_EQ(c->removeProperty, nullptr);
  EXPECT_EQ(c->enumerate, nullptr);
  EXPECT_EQ(c->construct, nullptr);
}

// Method names match exactly and case-sensitively, so near misses, a trailing space, an empty name
// and built-in script names all answer void, raise nothing and run no command.
TEST_F(ScriptableObjectTest, NamesThatAreNoMethodAnswerVoidAndRunNothing) {
  for (const char *name :
       {"valueOf", "getMachineID", "GETMACHINEID", "executeProcess",
        "GetMachineID ", "ExecuteProcessX", "toString", ""}) {
    SCOPED_TRACE(name);
    const Answer answer = Call(name);
    EXPECT_TRUE(answer.succeeded);
    EXPECT_EQ(answer.type, NPVariantType_Void);
    EXPECT_EQ(State().exceptionCalls, 0);
  }
  EXPECT_EQ(fakecommands::Seen().getMachineId, 0);
  EXPECT_EQ(fakecommands::Seen().executeProcess, 0);
  // Every name copy the browser made was given back (checked in TearDown).
}

// hasMethod and hasProperty say yes to any name, yet a property read and a call on the object
// itself give void and run nothing.
TEST_F(ScriptableObjectTest, PropertiesAndCallingTheObjectGiveVoid) {
  const NPClass *c = m_object->_class;
  for (const char *name : {"GetMachineID", "anything", "length"}) {
    NPIdentifier id = fakebrowser::StringId(name);
    EXPECT_TRUE(c->hasMethod(m_object, id));
    EXPECT_TRUE(c->hasProperty(m_object, id));
    NPVariant result = {};
    result.type = NPVariantType_Void;
    EXPECT_TRUE(c->getProperty(m_object, id, &result));
    EXPECT_EQ(result.type, NPVariantType_Void);
  }
  NPVariant result = {};
  result.type = NPVariantType_Void;
  EXPECT_TRUE(c->invokeDefault(m_object, nullptr, 0, &result));
  EXPECT_EQ(result.type, NPVariantType_Void);
  EXPECT_EQ(fakecommands::Seen().getMachineId, 0);
  EXPECT_EQ(State().calls, 2); // only the object request's create and retain
}

// An integer identifier has no name text, and a null object has no instance; both return false
// without a script exception or a command run.
TEST_F(ScriptableObjectTest, NameWithoutTextOrNoObjectFailsWithoutException) {
  EXPECT_FALSE(Call(fakebrowser::IntId(7)).succeeded);
  NPVariant result = {};
  EXPECT_FALSE(m_object->_class->invoke(
      nullptr, fakebrowser::StringId("GetMachineID"), nullptr, 0, &result));
  EXPECT_EQ(State().exceptionCalls, 0);
  EXPECT_EQ(fakecommands::Seen().getMachineId, 0);
}

TEST_F(ScriptableObjectTest, MethodsRunTheirCommandsWithTheirArguments) {
  const Answer machine = Call("GetMachineID");
  EXPECT_TRUE(machine.succeeded);
  EXPECT_EQ(machine.text, kTrueEnvelope);
  EXPECT_EQ(fakecommands::Seen().getMachineId, 1);

  // Every variant type as the core's argument type, each string over the
  // browser's own bytes (NULs included), nothing copied.
  const char path[] = "C:\\a\0b";
  NPVariant args[7] = {};
  args[0].type = NPVariantType_String;
  args[0].value.stringValue = {path, sizeof path - 1};
  args[1].type = NPVariantType_String; // null characters: no text
  args[2].type = NPVariantType_Int32;
  args[3].type = NPVariantType_Double;
  args[4].type = NPVariantType_Bool;
  args[5].type = NPVariantType_Null;
  args[6].type = NPVariantType_Object;
  NPIdentifier execute = fakebrowser::StringId("ExecuteProcess");
  const Answer launched = Call(execute, args, 7);
  EXPECT_TRUE(launched.succeeded);
  EXPECT_EQ(launched.text, kTrueEnvelope);
  EXPECT_EQ(fakecommands::Seen().executeProcess, 1);
  using Type = CallArgument::Type;
  const std::vector<CallArgument> &seen = fakecommands::Seen().lastArgs;
  ASSERT_EQ(seen.size(), 7u);
  const Type types[] = {Type::String, Type::String, Type::Number, Type::Number,
                        Type::Bool,   Type::Null,   Type::Object};
  for (std::size_t i = 0; i < seen.size(); ++i)
    EXPECT_EQ(seen[i].type, types[i]) << i;
  // The same data pointer shows the argument views the browser's bytes without copying them, and
  // its size keeps the embedded NUL.
  EXPECT_EQ(seen[0].text.data(), path);
  EXPECT_EQ(seen[0].text.size(), sizeof path - 1);
  // A string variant with a null pointer gives empty text.
  EXPECT_TRUE(seen[1].text.empty());

  // The launcher's own answer counts.
  fakecommands::Behaviour = [] {
    return BuildResultEnvelope(L"FALSE", StatusUnknownError());
  };
  // Only the first two arguments are passed; the command's own FALSE answer is stored as it is,
  // and the call still succeeds.
  const Answer refused = Call(execute, args, 2);
  EXPECT_TRUE(refused.succeeded);
  EXPECT_EQ(
      refused.text,
      R"({"result": "FALSE", "status": 9999, "description": "unknown error"})");
  EXPECT_EQ(State().exceptionCalls, 0);
}

TEST_F(ScriptableObjectTest,
       ThrowingCommandFailsWithUnknownMethodThenRecovers) {
  // A standard bad_alloc, another standard exception, and an int that is no exception at all; each
  // one must be caught.
  const std::function<std::wstring()> throwers[] = {
      []() -> std::wstring { throw std::bad_alloc(); },
      []() -> std::wstring { throw std::length_error("long"); },
      []() -> std::wstring { throw 42; },
  };
  for (const auto &thrower : throwers) {
    for (const char *method : {"GetMachineID", "ExecuteProcess"}) {
      SCOPED_TRACE(method);
      fakecommands::Behaviour = thrower;
      const long exceptionsBefore = State().exceptionCalls;
      const Answer failed = Call(method);
      EXPECT_FALSE(failed.succeeded);
      // Each failure raises exactly one script exception, "Unknown method", aimed at this object.
      EXPECT_EQ(State().exceptionCalls, exceptionsBefore + 1);
      EXPECT_EQ(State().exception, "Unknown method");
      EXPECT_EQ(State().exceptionObject, m_object);
      // The failure answer is not left in the result for a browser that
      // never frees the result of a failed call.
      EXPECT_EQ(failed.type, NPVariantType_Void);
      EXPECT_TRUE(State().blocks.empty());

      // Clears the throwing behaviour and the counts, so the next call shows the object still
      // works after a failure.
      fakecommands::Reset();
      const Answer next = Call(method);
      EXPECT_TRUE(next.succeeded);
      EXPECT_EQ(next.text, kTrueEnvelope);
      EXPECT_EQ(State().exceptionCalls, exceptionsBefore + 1);
    }
  }
}

// Calls the provider directly, bypassing the class record, to see what it leaves behind on a
// throw: it returns false, yet the failure envelope is stored.
TEST_F(ScriptableObjectTest, DispatchStoresTheFailureAnswerWhenACommandThrows) {
  CPalomirFirefoxApiProvider provider;
  fakecommands::Behaviour = []() -> std::wstring { throw std::bad_alloc(); };
  NPVariant result = {};
  EXPECT_FALSE(
      provider.DispatchMethod(&m_npp, "GetMachineID", nullptr, 0, &result));
  EXPECT_EQ(StringOf(result), kFailureEnvelope);
  fakebrowser::ReleaseVariant(result);

  // Out of memory even for the failure answer: still no exception escapes,
  // and the result stays as the browser prepared it.
  State().failMemAlloc = 1;
  result = {};
  result.type = NPVariantType_Void;
  EXPECT_FALSE(
      provider.DispatchMethod(&m_npp, "GetMachineID", nullptr, 0, &result));
  EXPECT_EQ(result.type, NPVariantType_Void);
}

// A command whose answer cannot be stored fails as a throwing one does: the
// catch-all's answer is stored instead of an empty string.
TEST_F(ScriptableObjectTest, UnstorableAnswerReachesTheCatchAll) {
  CPalomirFirefoxApiProvider provider;
  for (const char *method : {"GetMachineID", "ExecuteProcess"}) {
    SCOPED_TRACE(method);
    State().failMemAlloc = 1;
    NPVariant result = {};
    result.type = NPVariantType_Void;
    // With one allocation failing, the command's answer cannot be stored; the call returns false,
    // and the result holds the failure envelope from a later allocation.
    EXPECT_FALSE(provider.DispatchMethod(&m_npp, method, nullptr, 0, &result));
    EXPECT_EQ(StringOf(result), kFailureEnvelope);
    fakebrowser::ReleaseVariant(result);
  }
}

// With no result to write, both commands return true and run nothing; with no name, true is
// returned and the failure envelope is stored.
TEST_F(ScriptableObjectTest, DispatchWithoutResultOrNameRunsNoCommand) {
  CPalomirFirefoxApiProvider provider;
  EXPECT_TRUE(
      provider.DispatchMethod(&m_npp, "GetMachineID", nullptr, 0, nullptr));
  EXPECT_TRUE(
      provider.DispatchMethod(&m_npp, "ExecuteProcess", nullptr, 0, nullptr));
  NPVariant result = {};
  EXPECT_TRUE(provider.DispatchMethod(&m_npp, nullptr, nullptr, 0, &result));
  EXPECT_EQ(StringOf(result), kFailureEnvelope);
  fakebrowser::ReleaseVariant(result);
  EXPECT_EQ(fakecommands::Seen().getMachineId, 0);
  EXPECT_EQ(fakecommands::Seen().executeProcess, 0);
}

} // namespace

namespace {

// Refusal answers for a page that may not call: GetMachineID's result is empty and
// ExecuteProcess's is FALSE, both with status 1510.
constexpr char kDeniedMachineId[] =
    R"({"result": "", "status": 1510, "description": "Insufficient Permissions for action"})";
constexpr char kDeniedExecute[] =
    R"({"result": "FALSE", "status": 1510, "description": "Insufficient Permissions for action"})";

// The origin is asked once per command call and its text always given back:
// when the page is refused, when the command runs, and when it throws.
TEST_F(ScriptableObjectTest, OnlyAListedPageReachesACommand) {
  struct Case {
    const char *origin;
    bool browserError;
    bool served;
  };
  // Served only for the exact host or a subdomain of it over https on the default port; a
  // non-default port, a host that only ends with the same letters, a "null" origin, an empty
  // origin and a browser error are all refused.
  const Case cases[] = {
      {"https://palomir.test", false, true},
      {"https://x.y.palomir.test", false, true},
      {"https://palomir.test:8443", false, false},
      {"https://evilpalomir.test", false, false},
      {"null", false, false},
      {"", false, false},
      {"https://palomir.test", true, false},
  };
  for (const Case &c : cases) {
    for (const char *method : {"GetMachineID", "ExecuteProcess"}) {
      SCOPED_TRACE(std::string(c.origin) +
                   (c.browserError ? " (error) " : " ") + method);
      fakecommands::Reset();
      State().origin = c.origin;
      State().originError = c.browserError;
      const long asked = State().originRequests;
      const Answer answer = Call(method);
      EXPECT_TRUE(answer.succeeded);
      // Exactly one origin request per call, whether the page is served or refused.
      EXPECT_EQ(State().originRequests, asked + 1);
      const int ran = fakecommands::Seen().getMachineId +
                      fakecommands::Seen().executeProcess;
      EXPECT_EQ(ran, c.served ? 1 : 0);
      if (!c.served)
        EXPECT_EQ(answer.text, std::string(method) == "GetMachineID"
                                   ? kDeniedMachineId
                                   : kDeniedExecute);
      // Both the origin text and the result have been freed by now, on the refused path as well as
      // the served one.
      EXPECT_TRUE(State().blocks.empty());
    }
  }
  // A command that throws after the origin check has passed; its origin text must still be freed.
  fakecommands::Behaviour = []() -> std::wstring {
    throw std::runtime_error("a later step failed");
  };
  State().origin = "https://palomir.test";
  State().originError = false;
  EXPECT_FALSE(Call("ExecuteProcess").succeeded);
  EXPECT_TRUE(State().blocks.empty());
}

// The browser may hold the object past NPP_Destroy: its instance is gone, is
// never asked about, and no command runs.
TEST_F(ScriptableObjectTest, AnObjectWhoseInstanceIsGoneIsRefused) {
  // Destroys the instance through the plugin's function table while the test still holds the
  // object.
  ASSERT_EQ(m_funcs.destroy(&m_npp, nullptr), NPERR_NO_ERROR);
  const long asked = State().originRequests;
  EXPECT_EQ(Call("GetMachineID").text, kDeniedMachineId);
  EXPECT_EQ(Call("ExecuteProcess").text, kDeniedExecute);
  // The origin count is unchanged: with no instance, the origin is never requested.
  EXPECT_EQ(State().originRequests, asked);
  EXPECT_EQ(fakecommands::Seen().getMachineId, 0);
  EXPECT_EQ(fakecommands::Seen().executeProcess, 0);
}

} // namespace
