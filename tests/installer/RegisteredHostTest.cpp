// The installed host as today's browsers find and start it. The installers'
// tests run this program in the tree's prefix after an install, and again
// after its removal, with PALOMIR_REGISTERED naming the roots that must hold
// the host's registration, in the order the browsers read them ("HKLM",
// "HKCU", "HKCU HKLM"; empty once nothing is installed) and, where the test
// chose the folder, PALOMIR_HOST_PATH the host's path. Each browser's lookup,
// its manifest and its way of starting the host are played here; the host's
// answers are compared with the plug-in's, loaded in this process. The test
// of a page the machine policy adds writes the policy: only tests that hold
// its lock run it.
#include "tests/installer/BrowserStart.h"
#include "tests/nativehost/PluginPage.h"

#include "FixturePaths.h"
#include "host/runs/RunSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

using namespace browsers;
using hosttest::AnswerOf;
using hosttest::CPluginPage;
using hosttest::RequestOf;
using hosttest::Utf8;

std::wstring Variable(const wchar_t *name) {
  std::wstring value(32768, L'\0');
  const DWORD length = GetEnvironmentVariableW(
      name, &value[0], static_cast<DWORD>(value.size()));
  value.resize(length < value.size() ? length : 0);
  return value;
}

// The roots PALOMIR_REGISTERED names, in order.
std::vector<HKEY> ExpectedRoots() {
  std::vector<HKEY> roots;
  std::wistringstream words(Variable(L"PALOMIR_REGISTERED"));
  std::wstring word;
  while (words >> word)
    roots.push_back(word == L"HKCU" ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE);
  return roots;
}

std::string ReadBytes(const std::wstring &path) {
  std::string bytes;
  ReadWholeFile(path, bytes);
  return bytes;
}

// The machine a program's headers name (IMAGE_FILE_MACHINE_*); 0 for none.
WORD MachineOf(const std::string &image) {
  if (image.size() < 0x40 || image.compare(0, 2, "MZ") != 0)
    return 0;
  DWORD header = 0;
  image.copy(reinterpret_cast<char *>(&header), sizeof header, 0x3C);
  WORD machine = 0;
  if (image.size() < header + 6 || image.compare(header, 4, "PE\0\0", 4) != 0)
    return 0;
  image.copy(reinterpret_cast<char *>(&machine), sizeof machine, header + 4);
  return machine;
}

bool EndsWith(const std::wstring &text, const std::wstring &end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::wstring FolderOf(const std::wstring &path) {
  return path.substr(0, path.find_last_of(L'\\'));
}

// A record that a started program writes, awaited (condition, with a bound
// far beyond a loaded machine's) and taken away for the next start.
std::wstring RecordFile() {
  wchar_t dir[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, dir);
  return std::wstring(dir) + L"registered-host-record-" +
         std::to_wstring(GetCurrentProcessId()) + L".txt";
}
std::string TakeRecord(const std::wstring &record) {
  if (!hosttest::WaitForFile(record, 120000))
    return "(nothing recorded)";
  const std::string text = hosttest::ReadFileText(record);
  DeleteFileW(record.c_str());
  return text;
}

constexpr char kSuccess[] = R"("status": 0, "description": "success"})";
const std::string kTrue =
    R"({"result": "TRUE", "status": 0, "description": "success"})";

// STATUS_DLL_INIT_FAILED, as an exit code.
constexpr DWORD kDllInitFailed = 0xC0000142;

// The tests of an installed host; skipped once nothing is installed.
class RegisteredHost : public ::testing::Test {
protected:
  void SetUp() override {
    if (ExpectedRoots().empty())
      GTEST_SKIP() << "nothing is installed";
    m_record = RecordFile();
    DeleteFileW(m_record.c_str());
    SetEnvironmentVariableW(fixtures::kRecordVariable, m_record.c_str());
  }
  // A host started as `browser` starts it, with the built caller, and
  // answering. Under load, Wine's 64-bit prefix now and then ends a new
  // process in its own start-up (STATUS_DLL_INIT_FAILED), before any of its
  // code ran: such a start is made again. A refused page's call shows that
  // the host runs; it does nothing but answer 1510.
  static bool Started(CBrowserStart &start, Browser browser) {
    const std::string probe =
        RequestOf("\"probe\"", "https://evil.example", "GetMachineID", {});
    std::string error;
    for (int attempt = 1; start.Start(browser, "", error); ++attempt) {
      if (start.Host().Ask(probe) != "(no answer)")
        return true;
      const DWORD code = start.Host().WaitExit();
      error = "no answer, exit code " + std::to_string(code);
      if (code != kDllInitFailed || attempt == 5)
        break;
      std::printf(
          "%s: Wine ended the host in its start-up; starting it again\n",
          NameOf(browser));
    }
    ADD_FAILURE() << NameOf(browser) << ": " << error;
    return false;
  }
  // The plug-in's answer, and the host's for the same call from the same
  // page; a start of the signed program is awaited and checked for both.
  // Returns the plug-in's.
  std::string ExpectSameAnswer(CPluginPage &plugin, CBrowserStart &start,
                               const std::string &origin,
                               const std::string &method,
                               const std::vector<std::string> &args) {
    const std::string expected = plugin.Call(origin, method, args);
    if (expected == kTrue) {
      EXPECT_NE(TakeRecord(m_record).find(args.back()), std::string::npos)
          << "the plug-in's start";
    }
    const std::string id = std::to_string(++m_id);
    EXPECT_EQ(start.Host().Ask(RequestOf(id, origin, method, args)),
              AnswerOf(id, expected));
    if (expected == kTrue) {
      EXPECT_NE(TakeRecord(m_record).find(args.back()), std::string::npos)
          << "the host's start";
    }
    return expected;
  }
  // The port closes: the host ends with 0, having written nothing more and
  // logged nothing.
  static void ExpectCleanEnd(CBrowserStart &start) {
    start.Host().CloseInput();
    EXPECT_EQ(start.Host().ReadRest(), "");
    EXPECT_EQ(start.Host().WaitExit(), 0u);
    EXPECT_EQ(start.Host().ErrorText(), "");
  }

  std::wstring m_record;
  int m_id = 0;
};

// Each browser finds the host in the roots the install wrote, and nowhere
// else: on 64-bit Windows HKLM's 64-bit view only, as the 32-bit view, which
// every browser reads first, would hide it; per user, in HKCU, whose one key
// every view reads. Once removed, no browser finds any.
TEST(Registration, EachBrowserFindsItOnlyWhereTheInstallPutIt) {
  const std::vector<HKEY> expected = ExpectedRoots();
  for (const Browser browser : kBrowsers) {
    SCOPED_TRACE(NameOf(browser));
    const std::vector<Registration> found = RegistrationsOf(browser);
    std::vector<HKEY> roots;
    std::string where;
    for (const Registration &registration : found) {
      where += registration.place.Describe() + " -> " +
               Utf8(registration.manifest) + "\n";
      if (roots.empty() || roots.back() != registration.place.root)
        roots.push_back(registration.place.root);
      if (registration.place.root == HKEY_LOCAL_MACHINE && WindowsIs64Bit()) {
        EXPECT_EQ(registration.place.view, static_cast<REGSAM>(KEY_WOW64_64KEY))
            << "a machine registration in the 32-bit view";
      }
      EXPECT_EQ(registration.type, static_cast<DWORD>(REG_SZ));
    }
    std::cout << NameOf(browser) << " finds:\n"
              << (where.empty() ? "nothing\n" : where);
    EXPECT_EQ(roots, expected) << where;
  }
}

// The manifest each browser reads is one it accepts, names the build's
// signed host of this Windows's kind (64-bit on 64-bit Windows) by its
// absolute path, sits beside it, and lets exactly the built extensions of
// that browser's kind call it. Chrome and Edge read the same one.
TEST_F(RegisteredHost, EachManifestNamesTheSignedHostOfThisWindows) {
  const std::string built = ReadBytes(hosttest::BuiltHostPath());
  ASSERT_FALSE(built.empty());
  EXPECT_EQ(MachineOf(built), WindowsIs64Bit() ? IMAGE_FILE_MACHINE_AMD64
                                               : IMAGE_FILE_MACHINE_I386);
  const std::wstring expectedPath = Variable(L"PALOMIR_HOST_PATH");
  std::wstring chromiumManifest;
  for (const Browser browser : kBrowsers) {
    SCOPED_TRACE(NameOf(browser));
    const std::vector<Registration> found = RegistrationsOf(browser);
    ASSERT_FALSE(found.empty());
    const HostManifest manifest =
        ReadManifest(found.front().manifest, IsChromium(browser));
    ASSERT_EQ(manifest.fault, "") << Utf8(found.front().manifest);
    EXPECT_EQ(manifest.name, "com.palomir.plugin");
    EXPECT_EQ(manifest.type, "stdio");
    EXPECT_FALSE(manifest.description.empty());
    const std::wstring &path = manifest.path;
    EXPECT_TRUE(path.size() > 3 && path[1] == L':' && path[2] == L'\\')
        << "not absolute: " << Utf8(path);
    if (!expectedPath.empty()) {
      EXPECT_EQ(Utf8(path), Utf8(expectedPath));
    }
    EXPECT_EQ(FolderOf(found.front().manifest), FolderOf(path));
    EXPECT_TRUE(ReadBytes(path) == built)
        << Utf8(path) << " is not the build's signed host";
    EXPECT_EQ(manifest.allowed, ManifestCallers(IsChromium(browser)));
    if (IsChromium(browser)) {
      if (chromiumManifest.empty())
        chromiumManifest = found.front().manifest;
      EXPECT_EQ(Utf8(found.front().manifest), Utf8(chromiumManifest));
    }
  }
}

// Both methods, from pages that may call (the exact name, the wildcard
// entry) and pages that may not, through each browser's start: the plug-in's
// answer every time, and the signed program started exactly when the plug-in
// starts it.
TEST_F(RegisteredHost, EachBrowserStartsItAndItAnswersAsTheDll) {
  CPluginPage plugin;
  const std::string good = Utf8(fixtures::kSignedProgram);
  const std::string unsigned_ = Utf8(fixtures::kUnsignedProgram);
  for (const Browser browser : kBrowsers) {
    SCOPED_TRACE(NameOf(browser));
    CBrowserStart start;
    ASSERT_TRUE(Started(start, browser));
    for (const char *origin :
         {"https://palomir.test", "https://shop.palomir.test",
          "https://evil.example", "https://palomir.test.evil.example",
          "null"}) {
      SCOPED_TRACE(origin);
      ExpectSameAnswer(plugin, start, origin, "GetMachineID", {});
      ExpectSameAnswer(plugin, start, origin, "ExecuteProcess",
                       {good, std::string("from ") + NameOf(browser)});
      ExpectSameAnswer(plugin, start, origin, "ExecuteProcess",
                       {unsigned_, "x"});
    }
    ExpectCleanEnd(start);
  }
  EXPECT_EQ(GetFileAttributesW(m_record.c_str()), INVALID_FILE_ATTRIBUTES)
      << "a refused call started a program";
}

// The one identifier of the machine: the host's, the plug-in's of the same
// kind, and on 64-bit Windows the 32-bit plug-in's too.
TEST_F(RegisteredHost, AnswersTheIdentifierOfBothDlls) {
  CPluginPage plugin;
  const std::string expected =
      plugin.Call("https://palomir.test", "GetMachineID", {});
  EXPECT_NE(expected.find(kSuccess), std::string::npos) << expected;
  CBrowserStart start;
  ASSERT_TRUE(Started(start, Browser::Chrome));
  EXPECT_EQ(start.Host().Ask(
                RequestOf("1", "https://palomir.test", "GetMachineID", {})),
            AnswerOf("1", expected));
  ExpectCleanEnd(start);
#ifdef PALOMIR_I686_BUILD
  // The 32-bit test browser with the 32-bit plug-in, in this prefix.
  const std::string x86 = PALOMIR_I686_BUILD;
  const std::wstring bin = std::wstring(x86.begin(), x86.end()) + L"/bin/";
  hosttest::CHostProcess nphost32;
  hosttest::HostStart run;
  run.program = bin + L"nphost.exe";
  run.args = {bin + L"npPalomirFirefoxPlugin.dll", L"GetMachineID"};
  std::string error;
  ASSERT_TRUE(nphost32.Start(run, error)) << error;
  nphost32.CloseInput();
  std::string answer = nphost32.ReadRest();
  answer.erase(std::remove(answer.begin(), answer.end(), '\r'), answer.end());
  EXPECT_EQ(answer, expected + "\n");
  EXPECT_EQ(nphost32.WaitExit(), 0u);
#endif
}

// Every file of the launcher's fixtures that a page might name, and one on a
// server's share: the host started by Chrome and by Firefox answers each as
// the plug-in of its kind does, and starts what it starts.
TEST_F(RegisteredHost, AnswersExecuteProcessAsTheDllForEveryFixture) {
  std::vector<std::wstring> files;
  std::vector<std::wstring> folders = {fixtures::kDir};
  while (!folders.empty()) {
    const std::wstring folder = folders.back();
    folders.pop_back();
    WIN32_FIND_DATAW entry;
    const UniqueFindHandle search(
        FindFirstFileW((folder + L"\\*").c_str(), &entry));
    for (bool more = static_cast<bool>(search); more;
         more = FindNextFileW(search.get(), &entry)) {
      const std::wstring name = entry.cFileName;
      const std::wstring path = folder + L"\\" + name;
      const bool skipped = name == L"." || name == L".." ||
                           name == L"include" ||
                           name.find(L".work.") != std::wstring::npos ||
                           EndsWith(name, L".stamp") || EndsWith(name, L".der");
      if (skipped)
        continue;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        folders.push_back(path);
      else
        files.push_back(path);
    }
  }
  std::sort(files.begin(), files.end());
  files.push_back(std::wstring(L"\\\\") + fixtures::kShareName +
                  L"\\signed\\good.exe");
  ASSERT_GE(files.size(), 20u) << "the fixtures are not what the build makes";

  CPluginPage plugin;
  CBrowserStart chrome, firefox;
  ASSERT_TRUE(Started(chrome, Browser::Chrome));
  ASSERT_TRUE(Started(firefox, Browser::Firefox));
  int started = 0;
  for (const std::wstring &file : files) {
    SCOPED_TRACE(Utf8(file));
    for (CBrowserStart *start : {&chrome, &firefox})
      started += ExpectSameAnswer(plugin, *start, "https://palomir.test",
                                  "ExecuteProcess",
                                  {Utf8(file), "fixture run"}) == kTrue;
  }
  std::cout << files.size() << " files; " << started / 2
            << " started by the plug-in and by both hosts\n";
  EXPECT_GE(started / 2, 2) << "the genuine program, here and on the share";
  ExpectCleanEnd(chrome);
  ExpectCleanEnd(firefox);
}

// A caller the manifest does not name: the browser would not start the
// host for it, and the host, started with it anyway, answers nothing and
// ends with 1.
TEST_F(RegisteredHost, AWrongCallerIsRefused) {
  struct Case {
    Browser browser;
    std::string caller;
  };
  const Case cases[] = {
      {Browser::Chrome, std::string(32, 'a')},
      {Browser::Edge, BuiltCaller(false)},
      {Browser::Firefox, "other@palomir.test"},
      {Browser::Firefox, BuiltCaller(true)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(NameOf(c.browser)) + " " + c.caller);
    CBrowserStart start;
    std::string error;
    ASSERT_TRUE(start.Start(c.browser, c.caller, error)) << error;
    start.Host().Send(RequestOf("1", "https://palomir.test", "GetMachineID",
                                {})); // may find the input closed already
    start.Host().CloseInput();
    EXPECT_EQ(start.Host().ReadRest(), "");
    EXPECT_EQ(start.Host().WaitExit(), 1u);
    EXPECT_EQ(start.Host().ErrorText(), "");
  }
}

// A page the machine policy adds is served through every browser's start as
// the plug-in serves it. Writes the policy: run only under its lock.
TEST_F(RegisteredHost, APageThePolicyAddsIsServedAsByTheDll) {
  const std::string origin = "https://intranet.policy.example";
  ASSERT_TRUE(nphost::WriteOriginPolicy(HKEY_LOCAL_MACHINE,
                                        {L"https://intranet.policy.example"}));
  struct PolicyRemoval {
    ~PolicyRemoval() { nphost::RemoveOriginPolicy(HKEY_LOCAL_MACHINE); }
  } removal;
  CPluginPage plugin;
  const std::string identifier = plugin.Call(origin, "GetMachineID", {});
  EXPECT_NE(identifier.find(kSuccess), std::string::npos) << identifier;
  for (const Browser browser : kBrowsers) {
    SCOPED_TRACE(NameOf(browser));
    CBrowserStart start;
    ASSERT_TRUE(Started(start, browser));
    ExpectSameAnswer(plugin, start, origin, "GetMachineID", {});
    ExpectSameAnswer(plugin, start, origin, "ExecuteProcess",
                     {Utf8(fixtures::kSignedProgram), "policy page"});
    ExpectCleanEnd(start);
  }
}

} // namespace
