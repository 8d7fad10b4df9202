// The corpus of signatures judged over time and whole, through the built
// plug-in in the test browser: the exact answer for each case, and whether
// the program really started.
#include "bridge/TextConversion.h"
#include "tests/launcher/Scratch.h"
#include "tests/launcher/ScriptCall.h"
#include "tests/launcher/SignatureCorpus.h"

#include <gtest/gtest.h>

namespace {

using namespace launchtest;

std::string Name(const CorpusCase &c) {
  return testing::PrintToString(std::wstring(c.name));
}

TEST(ExecuteProcess, StartsFromTheCorpusOnlyWhatPasses) {
  ScratchFolder scratch;
  // Every refused case first, all pointed at one record: none may write it.
  const std::wstring refusedRecord = ExpectRecordIn(scratch);
  for (const CorpusCase &c : SignatureCorpus()) {
    if (c.Starts())
      continue;
    const std::wstring copy =
        scratch.Copy(c.Path(), std::wstring(c.name) + L".exe");
    EXPECT_EQ(CallExecuteProcess(WideToUtf8(copy), "refused"), kRefused)
        << Name(c);
    EXPECT_TRUE(DeleteFileW(copy.c_str())) << Name(c) << " still held";
  }
  for (const CorpusCase &c : SignatureCorpus()) {
    if (!c.Starts())
      continue;
    const std::wstring copy =
        scratch.Copy(c.Path(), std::wstring(c.name) + L".exe");
    const std::wstring record = ExpectRecordIn(scratch);
    EXPECT_EQ(CallExecuteProcess(WideToUtf8(copy), "started"), kStarted)
        << Name(c);
    const Record seen = WaitForRecord(record);
    ASSERT_TRUE(seen.present) << Name(c);
    EXPECT_TRUE(SamePath(seen.module, copy)) << WideToUtf8(seen.module);
    EXPECT_EQ(seen.commandLine, copy + L" started");
    EXPECT_TRUE(DeleteWithin(copy)) << Name(c);
  }
  // The started ones recorded themselves; no refused one did.
  EXPECT_FALSE(WaitForRecord(refusedRecord, 0).present);
}

} // namespace
