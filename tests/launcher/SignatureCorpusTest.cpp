// The corpus of signatures judged over time and whole: each case passes or
// meets its rule in its signed part, whatever the platform's own
// WinVerifyTrust says of it (printed, for the record). What the plug-in
// answers for each, and whether the program started, is in
// ExecuteProcessCorpusTest.cpp.
#include "tests/launcher/SignatureCorpus.h"

#include "launcher/FileSigner.h"
#include "tests/launcher/Scratch.h"
#include "tools/VerdictText.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <set>

namespace {

using launchtest::CorpusCase;
using launchtest::ScratchFolder;

std::string Name(const CorpusCase &c) {
  return testing::PrintToString(std::wstring(c.name));
}

TEST(SignatureCorpus, EachCaseMeetsItsRuleWhateverThePlatformSays) {
  ScratchFolder scratch;
  for (const CorpusCase &c : launchtest::SignatureCorpus()) {
    const std::wstring copy =
        scratch.Copy(c.Path(), std::wstring(c.name) + L".exe");
    const SignatureVerdict judged =
        JudgeEmbeddedSignature(copy, ExpectedSignerName);
    std::printf(
        "%-46s WinVerifyTrust 0x%08lx, check: %s: %s\n", Name(c).c_str(),
        static_cast<unsigned long>(PlatformSignatureStatus(copy)),
        SignedPartText(judged.where).c_str(), SignatureRuleText(judged.rule));
    EXPECT_EQ(judged.rule, c.rule) << Name(c);
    EXPECT_EQ(judged.where, c.where) << Name(c);
    EXPECT_EQ(CheckFileSigner(copy, ExpectedSignerName), c.Starts()) << Name(c);
    EXPECT_TRUE(DeleteFileW(copy.c_str())) << Name(c) << " still held";
  }
}

// Every file the corpus maker leaves has its case here, in its folder.
TEST(SignatureCorpus, ListsEveryFileOfTheCorpus) {
  std::set<std::wstring> listed;
  for (const CorpusCase &c : launchtest::SignatureCorpus())
    listed.insert(c.Path());
  std::set<std::wstring> found;
  for (const wchar_t *dir :
       {fixtures::kCorpusStartsDir, fixtures::kCorpusRefusedDir}) {
    WIN32_FIND_DATAW entry = {};
    const UniqueFindHandle search(
        FindFirstFileW((std::wstring(dir) + L"\\*.exe").c_str(), &entry));
    ASSERT_TRUE(search);
    do {
      found.insert(std::wstring(dir) + L"\\" + entry.cFileName);
    } while (FindNextFileW(search.get(), &entry));
  }
  EXPECT_EQ(found, listed);
}

FILETIME Utc(WORD year, WORD month, WORD day) {
  SYSTEMTIME time = {year, month, 0, day, 0, 0, 0, 0};
  FILETIME file = {};
  SystemTimeToFileTime(&time, &file);
  return file;
}

bool Same(const FILETIME &a, const FILETIME &b) {
  return a.dwLowDateTime == b.dwLowDateTime &&
         a.dwHighDateTime == b.dwHighDateTime;
}

// What the vendor learns of a signature that passes: its stamp, the time it
// attests and when the certificate expires.
TEST(SignatureCorpus, TellsTheStampAndTheExpiryOfWhatPasses) {
  struct Case {
    std::wstring path;
    TimeStampForm form;
  };
  const Case cases[] = {
      {std::wstring(fixtures::kCorpusStartsDir) +
           L"\\rfc3161-during-validity.exe",
       TimeStampForm::Rfc3161},
      {std::wstring(fixtures::kCorpusStartsDir) +
           L"\\legacy-during-validity.exe",
       TimeStampForm::Countersignature},
  };
  for (const Case &c : cases) {
    const SignatureVerdict verdict =
        JudgeFileSigner(c.path, ExpectedSignerName);
    ASSERT_EQ(verdict.rule, SignatureRule::Passes);
    EXPECT_EQ(verdict.timeStamp, c.form);
    EXPECT_TRUE(Same(verdict.attested, Utc(2015, 6, 1)))
        << UtcText(verdict.attested);
    EXPECT_TRUE(Same(verdict.signerExpires, Utc(2016, 1, 1)))
        << UtcText(verdict.signerExpires);
  }
  const SignatureVerdict unstamped = JudgeFileSigner(
      std::wstring(fixtures::kSignedDir) + L"\\good.exe", ExpectedSignerName);
  ASSERT_EQ(unstamped.rule, SignatureRule::Passes);
  EXPECT_EQ(unstamped.timeStamp, TimeStampForm::None);
}

} // namespace
