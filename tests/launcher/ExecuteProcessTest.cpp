// ExecuteProcess as page script sees it, observed on the programs it starts
// (or does not start).
#include "FixturePaths.h"
#include "bridge/TextConversion.h"
#include "launcher/FileSigner.h"
#include "tests/launcher/Scratch.h"
#include "tests/launcher/ScriptCall.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace launchtest;

std::wstring Signed(const std::wstring &name) {
  return std::wstring(fixtures::kSignedDir) + L"\\" + name;
}

struct StartCase {
  std::wstring folder;
  const wchar_t *fixture;
  std::string arguments; // UTF-8, as the page sends them
  std::wstring expectedArguments;
  std::string pathTail = {}; // bytes the page sends after the program path
};

TEST(ExecuteProcess, StartsGenuinePalomirProgramsWithTheCommandLineAsBuilt) {
  const std::wstring signed_ = fixtures::kSignedDir;
  const StartCase cases[] = {
      {signed_, L"good.exe", "alpha beta", L"alpha beta"},
      {signed_, L"upper.exe", "", L""}, // the command line ends in the blank
      {signed_, L"lower.exe", R"(  --x="q r" \ )", LR"(  --x="q r" \ )"},
      // A certificate that expired in 2016, time-stamped during its validity.
      {fixtures::kCorpusStartsDir, L"rfc3161-during-validity.exe",
       "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", L"\u00e9\u20ac\U0001F600"},
      {signed_, L"good.exe", std::string("one\0two", 7), L"one"}, // cut at NUL
      // No usage restriction serves code signing.
      {signed_, L"no-usage.exe", "x", L"x"},
      // The path is cut at its NUL too; kept, it would end the command line
      // there and the program would see no arguments.
      {signed_, L"good.exe", "alpha", L"alpha", std::string("\0 --tail", 8)},
  };
  ScratchFolder scratch;
  for (const StartCase &c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.fixture)) + " " +
                 c.arguments);
    const std::wstring program =
        scratch.Copy(c.folder + L"\\" + c.fixture, c.fixture);
    const std::wstring record = ExpectRecordIn(scratch);
    EXPECT_EQ(CallExecuteProcess(WideToUtf8(program) + c.pathTail, c.arguments),
              kStarted);
    const Record seen = WaitForRecord(record);
    ASSERT_TRUE(seen.present);
    EXPECT_TRUE(SamePath(seen.module, program)) << WideToUtf8(seen.module);
    EXPECT_EQ(seen.commandLine, program + L" " + c.expectedArguments);
    EXPECT_TRUE(DeleteWithin(program)) << "the program file is still held";
  }
}

// An unquoted command line with blanks, or a name without extension, would
// let the system pick the planted unsigned program instead.
TEST(ExecuteProcess, StartsTheCheckedFileNeverOnePlantedBesideIt) {
  struct Case {
    std::wstring folder, checked, planted;
  };
  const Case cases[] = {
      {fixtures::kBlanksDir, L"my app.exe", L"my.exe"},
      {fixtures::kNoExtensionDir, L"program", L"program.exe"},
  };
  for (const Case &c : cases) {
    ScratchFolder scratch;
    const std::wstring checked =
        scratch.Copy(c.folder + L"\\" + c.checked, L"dir\\" + c.checked);
    scratch.Copy(c.folder + L"\\" + c.planted, L"dir\\" + c.planted);
    const std::wstring record = ExpectRecordIn(scratch);
    EXPECT_EQ(CallExecuteProcess(WideToUtf8(checked), "--flag value"),
              kStarted);
    const Record seen = WaitForRecord(record);
    ASSERT_TRUE(seen.present);
    EXPECT_TRUE(SamePath(seen.module, checked)) << WideToUtf8(seen.module);
    EXPECT_EQ(seen.commandLine, checked + L" --flag value");
  }
}

TEST(ExecuteProcess, RefusesAndStartsNothingUnlessGenuinePalomir) {
  ScratchFolder scratch;
  const wchar_t *refusedFixtures[] = {
      L"expired.exe", // expired in 2016 and not time-stamped
      L"no-stop.exe",
      L"trailing-blank.exe",
      L"longer.exe",
      L"dotless-i.exe",
      L"dotted-capital-i.exe",
      L"other.exe",
      L"other-nesting-good.exe",
      L"self-signed.exe",
      L"untrusted.exe",
      L"changed-after-signing.exe",
      L"good-library.dll",     // passes the signer check, but is no program
      L"made-up-issuer.exe",   // chains to an issuer nobody has
      L"end-entity-as-ca.exe", // chains through a certificate that is no CA
      L"email-only.exe",       // usage e-mail protection only
      L"twin-first.exe",       // a "Palomir Ltd." twin of another publisher's
      L"twin-second.exe",      // certificate, before it and after it
  };
  // Genuine Palomir programs with bytes outside the signature in or after
  // their certificate table.
  const wchar_t *tableFixtures[] = {L"appended.exe", L"grown.exe",
                                    L"second-entry.exe", L"padded.exe"};
  std::wstring paths[] = {
      scratch.Copy(fixtures::kUnsignedProgram, L"unsigned.exe"),
      L"",
      scratch.Path() + L"\\missing.exe",
      scratch.Path(),                      // a directory
      L"\"" + Signed(L"good.exe") + L"\"", // quotes stay part of the path
      L"COM1", // devices open, and reading them would wait forever
      L"AUX",
      L"NUL",
  };
  const std::wstring refusedRecord = ExpectRecordIn(scratch);
  auto refuse = [&](const std::wstring &path, bool copied) {
    EXPECT_EQ(CallExecuteProcess(WideToUtf8(path), "x"), kRefused)
        << WideToUtf8(path);
    if (copied) {
      EXPECT_TRUE(DeleteFileW(path.c_str())) << WideToUtf8(path) << " held";
    }
  };
  refuse(paths[0], true);
  for (std::size_t i = 1; i < sizeof(paths) / sizeof(paths[0]); ++i)
    refuse(paths[i], false);
  for (const wchar_t *fixture : refusedFixtures)
    refuse(scratch.Copy(Signed(fixture), fixture), true);
  for (const wchar_t *fixture : tableFixtures)
    refuse(scratch.Copy(std::wstring(fixtures::kTableDir) + L"\\" + fixture,
                        fixture),
           true);

  // A program started after all of them has recorded itself; none of them did.
  const std::wstring sentinelRecord = ExpectRecordIn(scratch);
  ASSERT_EQ(CallExecuteProcess(WideToUtf8(Signed(L"good.exe")), ""), kStarted);
  ASSERT_TRUE(WaitForRecord(sentinelRecord).present);
  EXPECT_FALSE(WaitForRecord(refusedRecord, 0).present);
}

// Refuses every path and starts nothing: a program started after them all
// records itself, and none of them did.
void ExpectAllRefused(const ScratchFolder &scratch,
                      const std::vector<std::wstring> &paths) {
  const std::wstring refusedRecord = ExpectRecordIn(scratch);
  for (const std::wstring &path : paths)
    EXPECT_EQ(CallExecuteProcess(WideToUtf8(path), "& echo x"), kRefused)
        << WideToUtf8(path);
  const std::wstring sentinelRecord = ExpectRecordIn(scratch);
  ASSERT_EQ(CallExecuteProcess(WideToUtf8(Signed(L"good.exe")), ""), kStarted);
  ASSERT_TRUE(WaitForRecord(sentinelRecord).present);
  EXPECT_FALSE(WaitForRecord(refusedRecord, 0).present);
}

// The command interpreter would run the page's argument text as commands.
// Wine starts such a file as the program it is, so a refusal shows as
// nothing started; the same file named .exe starts.
TEST(ExecuteProcess, RefusesBatchNamesInEverySpelling) {
  ScratchFolder scratch;
  const std::wstring batch = fixtures::kBatchDir;
  ExpectAllRefused(scratch, {
                                batch + L"\\program.bat",
                                batch + L"\\PROGRAM.BAT",
                                batch + L"\\program.Bat.",
                                batch + L"\\program.bat  ",
                                batch + L"\\program.bat. . ",
                                batch + L"\\program.bat::$DATA",
                                batch + L"\\program.cmd",
                                batch + L"\\program.CMD..",
                                L"\\\\?\\" + batch + L"\\program.bat",
                            });
  const std::wstring renamed =
      scratch.Copy(batch + L"\\program.bat", L"program.exe");
  const std::wstring record = ExpectRecordIn(scratch);
  EXPECT_EQ(CallExecuteProcess(WideToUtf8(renamed), ""), kStarted);
  EXPECT_TRUE(WaitForRecord(record).present);
}

// Wine serves the share from the fixture folder, so each of these names a
// genuine program that the signer check alone accepts. Opening it would make
// Windows log on to the server with the user's credentials.
TEST(ExecuteProcess, RefusesServersInEverySpelling) {
  const std::wstring share = fixtures::kShareName;
  const std::wstring unc = L"\\\\" + share + L"\\signed\\good.exe";
  ASSERT_TRUE(CheckFileSigner(unc, ExpectedSignerName))
      << "the share does not serve the fixtures";

  std::wstring forward = L"//" + share + L"/signed/good.exe";
  for (wchar_t &unit : forward)
    unit = unit == L'\\' ? L'/' : unit;
  ScratchFolder scratch;
  ExpectAllRefused(
      scratch,
      {
          unc,
          forward,
          L"\\/" + share + L"\\signed\\good.exe",
          L"\\\\?\\UNC\\" + share + L"\\signed\\good.exe",
          L"\\\\.\\UNC\\" + share + L"\\signed\\good.exe",
          L"\\??\\UNC\\" + share + L"\\signed\\good.exe",
          L"\\\\?\\GLOBALROOT\\??\\UNC\\" + share + L"\\signed\\good.exe",
          L"\\\\.\\GLOBALROOT\\??\\UNC\\" + share + L"\\signed\\good.exe",
      });

  // Relative paths are judged where they lead.
  CurrentDirectory onShare(L"\\\\" + share + L"\\signed");
  ASSERT_TRUE(onShare.Changed());
  EXPECT_EQ(CallExecuteProcess("good.exe", ""), kRefused);
  EXPECT_EQ(CallExecuteProcess("\\signed\\good.exe", ""), kRefused);
  EXPECT_EQ(CallExecuteProcess(".\\good.exe", ""), kRefused);
}

TEST(ExecuteProcess, StartsLocalPathsInEverySpelling) {
  ScratchFolder scratch;
  const std::wstring program = scratch.Copy(Signed(L"good.exe"), L"good.exe");
  std::wstring forward = program;
  for (wchar_t &unit : forward)
    unit = unit == L'\\' ? L'/' : unit;
  const std::wstring spellings[] = {L"\\\\?\\" + program, forward, L"good.exe",
                                    L".\\sub\\..\\good.exe", L"good.exe. "};
  CurrentDirectory inScratch(scratch.Path());
  ASSERT_TRUE(inScratch.Changed());
  for (const std::wstring &spelling : spellings) {
    const std::wstring record = ExpectRecordIn(scratch);
    EXPECT_EQ(CallExecuteProcess(WideToUtf8(spelling), "x"), kStarted)
        << WideToUtf8(spelling);
    const Record seen = WaitForRecord(record);
    ASSERT_TRUE(seen.present) << WideToUtf8(spelling);
    // The full path judged is the file started; the program still sees the
    // page's text.
    EXPECT_TRUE(SamePath(seen.module, program)) << WideToUtf8(seen.module);
    EXPECT_EQ(seen.commandLine, spelling + L" x");
  }
}

NPVariant Int(int32_t value) {
  NPVariant v = {};
  v.type = NPVariantType_Int32;
  v.value.intValue = value;
  return v;
}

NPVariant Null() {
  NPVariant v = {};
  v.type = NPVariantType_Null;
  return v;
}

NPVariant String(const std::string &bytes) {
  NPVariant v = {};
  v.type = NPVariantType_String;
  v.value.stringValue = {bytes.data(), static_cast<uint32_t>(bytes.size())};
  return v;
}

TEST(ExecuteProcess, RefusesFewerThanTwoArgumentsAndNonStrings) {
  ScratchFolder scratch;
  const std::string good = WideToUtf8(Signed(L"good.exe"));
  const std::wstring record = ExpectRecordIn(scratch);
  const std::vector<NPVariant> calls[] = {
      {},
      {String(good)},
      {String(good), Int(1)},
      {String(good), Null()},
      {Int(0), String("")},
  };
  for (const std::vector<NPVariant> &args : calls)
    EXPECT_EQ(CallExecuteProcess(args), kRefused) << args.size();

  const std::wstring sentinelRecord = ExpectRecordIn(scratch);
  ASSERT_EQ(CallExecuteProcess({String(good), String("")}), kStarted);
  ASSERT_TRUE(WaitForRecord(sentinelRecord).present);
  EXPECT_FALSE(WaitForRecord(record, 0).present);
}

} // namespace
