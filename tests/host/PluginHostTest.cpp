// The test browser driving a plug-in library: it refuses a library that does
// not declare the MIME type asked for before any of its code runs, hands it
// the standard tables, and reports every leak and misuse of a faulty plug-in.
#include "host/accounting/PlatformLedger.h"
#include "host/browser/BrowserHost.h"
#include "host/browser/ImageMachine.h"
#include "tests/host/LedgerSupport.h"
#include "tests/host/TestPaths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

using namespace nphost;

namespace {

constexpr char kTestMime[] = "application/x-nphost-test";

// A non-zero answer means the variable exists. Tests clear it first, so it shows that the test
// plug-in's code ran after that point.
bool PluginCodeRan() {
  return GetEnvironmentVariableW(L"NPHOST_TEST_PLUGIN_ATTACHED", nullptr, 0) !=
         0;
}

// Load answers null and puts the reason in error when it refuses; the expectation prints that
// reason.
std::unique_ptr<PluginLibrary> LoadTestPlugin(const std::string &mime) {
  std::string error;
  auto library = PluginLibrary::Load(TestPluginPath(), mime, error);
  EXPECT_TRUE(library) << error;
  return library;
}

TEST(PluginLoading, RefusesAnotherMimeTypeBeforeAnyCodeRuns) {
  // Clearing the mark first limits PluginCodeRan to this load alone.
  SetEnvironmentVariableW(L"NPHOST_TEST_PLUGIN_ATTACHED", nullptr);
  std::string error;
  EXPECT_EQ(PluginLibrary::Load(TestPluginPath(), "application/x-other", error),
            nullptr);
  EXPECT_NE(error.find("application/x-other"), std::string::npos) << error;
  EXPECT_FALSE(PluginCodeRan());
  // The library was never mapped into the process, not merely left unstarted.
  EXPECT_EQ(GetModuleHandleW(L"npHostTestPlugin.dll"), nullptr);

  // The mark does show a load: the same library, asked for its own type.
  auto library = LoadTestPlugin(kTestMime);
  EXPECT_TRUE(PluginCodeRan());
}

TEST(PluginLoading, AcceptsEveryTypeOfItsListInAnyLetterCase) {
  // The type is matched without regard to letter case. DeclaredMimeTypes reports the list as the
  // library declares it, joined by "|".
  for (const char *mime :
       {kTestMime, kPalomirMimeType, "Application/X-NPHost-Test"}) {
    SCOPED_TRACE(mime);
    auto library = LoadTestPlugin(mime);
    ASSERT_TRUE(library);
    EXPECT_EQ(library->DeclaredMimeTypes(),
              std::string(kTestMime) + "|" + kPalomirMimeType);
  }
}

TEST(PluginLoading, MimeListMatchesWholeEntriesOnly) {
  // Entries may be separated by "|" or ";". A match must equal one whole entry, so a prefix, an
  // entry with extra characters, or two entries together all fail.
  const std::string list = "application/a|application/b;application/c";
  for (const char *mime : {"application/a", "application/b", "application/c"})
    EXPECT_TRUE(DeclaresMimeType(list, mime)) << mime;
  for (const char *mime : {"", "application/", "application/a|application/b",
                           "pplication/a", "application/cc"})
    EXPECT_FALSE(DeclaresMimeType(list, mime)) << mime;
  // The empty type never matches, not even against an empty list.
  EXPECT_FALSE(DeclaresMimeType("", ""));
}

TEST(PluginLoading, ReadsTheFirstTranslationOfTheVersionResource) {
  EXPECT_EQ(VersionString(TestPluginPath(), L"OriginalFilename"),
            L"npHostTestPlugin.dll");
  // A missing key gives an empty string, not an error.
  EXPECT_EQ(VersionString(TestPluginPath(), L"NoSuchKey"), L"");
}

TEST(PluginLoading, ExplainsWhyALibraryIsNotLoaded) {
  struct Case {
    std::wstring path;
    const char *reason;
  } cases[] = {
      {BinaryPath(L"no-such-plugin.dll"), "no such file"},
      {L"C:\\windows\\system32\\kernel32.dll", "declares no MIME type"},
      {TestPluginPath(), "not \"application/x-other\""},
  };
  // Each reason is a fragment that must appear in error: a missing file, a system library with no
  // MIME list, and the test plug-in asked for a type it does not declare.
  for (const Case &c : cases) {
    std::string error;
    EXPECT_EQ(PluginLibrary::Load(c.path, "application/x-other", error),
              nullptr);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// A copy of the test plug-in whose header names another machine, and a file
// that is no library at all: both refused by their headers, before any code of
// theirs could run, whatever they declare.
TEST(PluginLoading, RefusesALibraryOfAnotherMachineBeforeItsRegistration) {
  std::vector<char> image;
  {
    std::ifstream in(std::filesystem::path(TestPluginPath()), std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The copy must be long enough to hold the headers read below.
  ASSERT_GT(image.size(), 0x200u);
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, image.data(), sizeof dos);
  // e_lfanew gives the offset of the PE signature; the COFF Machine field comes right after that
  // four-byte signature.
  const std::size_t machineAt = dos.e_lfanew + sizeof(DWORD);
  WORD own;
  std::memcpy(&own, &image[machineAt], sizeof own);
  ASSERT_EQ(own, kOwnMachine);

  const bool is64 = sizeof(void *) == 8;
  // The other machine is whichever of x86 and x64 this build is not, so the expected reason names
  // both.
  const WORD other = is64 ? IMAGE_FILE_MACHINE_I386 : IMAGE_FILE_MACHINE_AMD64;
  std::memcpy(&image[machineAt], &other, sizeof other);
  struct Case {
    const wchar_t *name;
    std::vector<char> bytes;
    std::string reason;
  } cases[] = {
      {L"other-machine.dll", image,
       is64 ? "is a library for x86 (32-bit), not for this x64 (64-bit) "
              "browser"
            : "is a library for x64 (64-bit), not for this x86 (32-bit) "
              "browser"},
      {L"not-a-library.dll", std::vector<char>(4096, 'M'),
       "cannot be read as a Windows library"},
  };
  SetEnvironmentVariableW(L"NPHOST_TEST_PLUGIN_ATTACHED", nullptr);
  for (const Case &c : cases) {
    const std::wstring path = BinaryPath(c.name);
    {
      std::ofstream out(std::filesystem::path(path),
                        std::ios::binary | std::ios::trunc);
      out.write(c.bytes.data(), std::streamsize(c.bytes.size()));
    }
    // ImageMachine reads the patched field of the first file and answers 0 for the file with no
    // valid header.
    EXPECT_EQ(ImageMachine(path), c.bytes == image ? other : 0);
    std::string error;
    EXPECT_EQ(PluginLibrary::Load(path, kTestMime, error), nullptr);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    DeleteFileW(path.c_str());
  }
  // Neither refused file ran any of its code.
  EXPECT_FALSE(PluginCodeRan());
  EXPECT_EQ(ImageMachine(TestPluginPath()), kOwnMachine);
}

// One started test plug-in with one embedded, windowed object.
class TestPluginInstance : public ::testing::Test {
protected:
  // The library is started before the instance is made, and the ledger snapshot is taken last, so
  // start-up allocations are not counted against the tests.
  void SetUp() override {
    library = LoadTestPlugin(kTestMime);
    ASSERT_TRUE(library);
    ASSERT_EQ(library->Start(), NPERR_NO_ERROR);
    instance = std::make_unique<PluginInstance>(*library);
    ASSERT_EQ(instance->New(), NPERR_NO_ERROR);
    ASSERT_EQ(instance->SetWindow(), NPERR_NO_ERROR);
    before = CurrentLedger();
  }
  // The instance goes before the library it runs in.
  void TearDown() override {
    instance.reset();
    library.reset();
  }
  // Each count's change since SetUp, the instance torn down first.
  Ledger AfterTeardown() {
    // Destroying the instance first makes its teardown releases count, so whatever it still held
    // shows as a nonzero change.
    instance.reset();
    return LedgerSince(before);
  }
  std::unique_ptr<PluginLibrary> library;
  std::unique_ptr<PluginInstance> instance;
  Ledger before;
};

TEST_F(TestPluginInstance, StartHandsOverTablesOfStandardSize) {
  const CallResult sizes = instance->Invoke("TableSizes");
  // The plug-in reports the sizes of the tables it received; these must equal this build's struct
  // sizes.
  EXPECT_EQ(sizes.text,
            "plugin=" + std::to_string(sizeof(NPPluginFuncs)) +
                " browser=" + std::to_string(sizeof(NPNetscapeFuncs)));
}

TEST_F(TestPluginInstance, WindowIsARealWindowUntilTeardown) {
  const CallResult window = instance->Invoke("HasWindow");
  EXPECT_EQ(window.type, NPVariantType_Bool);
  EXPECT_TRUE(window.boolValue);
}

TEST_F(TestPluginInstance, WellBehavedCallsLeaveTheLedgerAsItWas) {
  const long calls = BrowserCallCount();
  // A five-byte argument with an embedded NUL. The expected answer of six bytes shows that the
  // text passes by length, not up to the first NUL.
  const std::string bytes("a\0b\xC3\xA9", 5); // a NUL inside is kept
  const CallResult echo = instance->InvokeStrings("Echo", {bytes, "!"});
  EXPECT_TRUE(echo.succeeded);
  EXPECT_EQ(echo.type, NPVariantType_String);
  EXPECT_EQ(echo.text, bytes + "!");

  const CallResult number = instance->Invoke("Int");
  EXPECT_EQ(number.type, NPVariantType_Int32);
  EXPECT_EQ(number.intValue, 42);
  EXPECT_EQ(instance->GetProperty("answer").intValue, 42);
  // An unknown property, like an unknown method below, answers void.
  EXPECT_EQ(instance->GetProperty("other").type, NPVariantType_Void);
  EXPECT_EQ(instance->Invoke("NoSuchMethod").type, NPVariantType_Void);
  EXPECT_GT(BrowserCallCount(), calls);
  EXPECT_EQ(AfterTeardown(), Ledger{});
}

TEST_F(TestPluginInstance, ExceptionBelongsToTheCallThatSetIt) {
  const CallResult failed = instance->Invoke("Fail");
  EXPECT_FALSE(failed.succeeded);
  EXPECT_TRUE(failed.exceptionSet);
  EXPECT_EQ(failed.exception, "failure \xC3\xA9");

  // The exception state is per call: the next call succeeds with no exception, and FailQuietly
  // fails without setting one.
  const CallResult next = instance->Invoke("Int");
  EXPECT_TRUE(next.succeeded);
  EXPECT_FALSE(next.exceptionSet);
  EXPECT_EQ(next.exception, "");

  const CallResult quiet = instance->Invoke("FailQuietly");
  EXPECT_FALSE(quiet.succeeded);
  EXPECT_FALSE(quiet.exceptionSet);
  EXPECT_EQ(AfterTeardown(), Ledger{});
}

TEST_F(TestPluginInstance, MethodWithoutSupportIsNoCall) {
  // The test plug-in's class has no invokeDefault.
  EXPECT_FALSE(instance->InvokeDefault().succeeded);
  instance->Destroy();
  // After Destroy, the invocation fails instead of reaching the plug-in.
  EXPECT_FALSE(instance->Invoke("Int").succeeded); // no instance any more
  EXPECT_EQ(AfterTeardown(), Ledger{});
}

TEST_F(TestPluginInstance, EveryMisbehaviourIsCounted) {
  struct Case {
    const char *method;
    // A pointer to the Ledger member that the method should raise by exactly one; every other
    // count must stay the same.
    long Ledger::*count;
  } cases[] = {
      {"LeakBlock", &Ledger::liveBlocks},
      {"FailLeavingResult", &Ledger::liveBlocks},
      {"FreeTwice", &Ledger::badFrees},
      {"Overrun", &Ledger::overruns},
      {"LeakObject", &Ledger::liveObjects},
      {"OverRelease", &Ledger::badReleases},
      {"ForeignString", &Ledger::badVariants},
      {"LongString", &Ledger::badVariants},
  };
  ASSERT_NE(instance->ScriptableObject(), nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.method);
    // The case is compared against the whole current ledger, and earlier cases' leaks remain in
    // start, so each case is judged on its own.
    const Ledger start = CurrentLedger();
    instance->Invoke(c.method);
    Ledger expected = start;
    // Through the member pointer: for "FreeTwice", expected.badFrees becomes start.badFrees + 1.
    ++(expected.*c.count);
    EXPECT_EQ(CurrentLedger(), expected);
  }
  // The plug-in still answers after each of them.
  EXPECT_EQ(instance->Invoke("Int").intValue, 42);
}

// A release after the release of what it depends on fails the accounting,
// named, and the resource is no longer held.
TEST_F(TestPluginInstance, ReleaseAfterWhatItDependsOnIsCounted) {
  const std::string signedFile = [] {
    const std::wstring wide = BinaryPath(L"npPalomirFirefoxPlugin.dll");
    // The path is narrowed one character at a time, which keeps it intact only while it is ASCII.
    return std::string(wide.begin(), wide.end()); // ASCII
  }();
  struct Case {
    const char *method;
    const char *described;
  } cases[] = {
      {"HashAfterContext", "hash object after provider context x1"},
      {"CertificateAfterStore",
       "certificate context after certificate store x1"},
      {"StoreAfterMessage", "certificate store after message handle x1"},
      {"WmiAfterUninitialize", "WMI object after COM initialisation x1"},
  };
  ASSERT_NE(instance->ScriptableObject(), nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.method);
    const Ledger start = CurrentLedger();
    instance->InvokeStrings(c.method, {signedFile});
    Ledger expected = start;
    ++expected.badPlatformReleases;
    // Each case adds exactly one bad platform release, and the held-resource description names the
    // pair with a count of x1.
    EXPECT_EQ(CurrentLedger(), expected);
    EXPECT_NE(DescribeHeldResources().find(c.described), std::string::npos)
        << DescribeHeldResources();
  }
}

// The same, where the parent's value was handed out again before the late
// release: the new holder of that value is not the parent. Made-up values, as
// no platform call hands the same one back on request.
TEST(PlatformLedger, ReleaseAfterAParentWhoseValueCameBackIsCounted) {
  // The values only need to differ; the ledger treats them as opaque handles.
  const uintptr_t context = 0x7e570001;
  const uintptr_t hash = 0x7e570002;
  const long bad = platform::BadReleases();
  const long held = platform::Resources();
  auto obtainHashOnContext = [&] {
    platform::Obtained(Resource::CryptContext, context);
    platform::Obtained(Resource::CryptHash, hash);
    // Marks the hash as depending on the context, so releasing the context first makes the hash's
    // later release out of order.
    platform::DependsOn(Resource::CryptHash, hash, Resource::CryptContext,
                        context);
  };
  // In order: both pass.
  obtainHashOnContext();
  // Child first, then parent: both releases are accepted and no bad release is counted.
  EXPECT_TRUE(platform::Released(Resource::CryptHash, hash));
  EXPECT_TRUE(platform::Released(Resource::CryptContext, context));
  EXPECT_EQ(platform::BadReleases(), bad);

  platform::BeginCall();
  obtainHashOnContext();
  EXPECT_TRUE(platform::Released(Resource::CryptContext, context));
  // The context's value is live again after its release, so a lookup by value alone would find a
  // parent; the ledger still refuses the hash release and counts it.
  platform::Obtained(Resource::CryptContext, context); // the value, anew
  EXPECT_FALSE(platform::Released(Resource::CryptHash, hash));
  EXPECT_EQ(platform::BadReleases(), bad + 1);
  EXPECT_TRUE(platform::Released(Resource::CryptContext, context));
  // The held count is back to where it started: the refused hash release still drops the hash from
  // what is held.
  EXPECT_EQ(platform::Resources(), held);
  platform::BeginCall();
}

TEST_F(TestPluginInstance, LongStringIsReadOnlyToTheEndOfItsBlock) {
  const CallResult result = instance->Invoke("LongString");
  // The string's stated length runs past its block; only the four bytes up to the block's end are
  // read, the NUL among them.
  EXPECT_EQ(result.text, std::string("abc\0", 4));
}

TEST_F(TestPluginInstance, TeardownDropsTheScriptObject) {
  ASSERT_NE(instance->ScriptableObject(), nullptr);
  // Repeated requests give the same object, held once: liveObjects is one above the snapshot.
  EXPECT_EQ(instance->ScriptableObject(), instance->ScriptableObject());
  EXPECT_EQ(CurrentLedger().liveObjects, before.liveObjects + 1);
  // Destroy releases the script object, so nothing stays live after teardown.
  EXPECT_EQ(instance->Destroy(), NPERR_NO_ERROR);
  EXPECT_EQ(AfterTeardown(), Ledger{});
}

} // namespace
