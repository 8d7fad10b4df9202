// A program the host starts outlives the host's job where the job allows
// breaking away; where it does not, it ends with the job. The host runs in a
// job that kills everything in it when closed, as Firefox runs its hosts.
#include "tests/nativehost/HostProcess.h"

#include "FixturePaths.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

using namespace hosttest;

class Breakaway : public ::testing::TestWithParam<bool> {};

TEST_P(Breakaway, AStartedProgramOutlivesTheJobOnlyWhereItMayBreakAway) {
  const bool allowed = GetParam();
  const std::wstring tag = std::to_wstring(GetCurrentProcessId()) +
                           (allowed ? L"-allowed" : L"-forbidden");
  wchar_t dir[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, dir);
  const std::wstring record = std::wstring(dir) + L"breakaway-" + tag;
  DeleteFileW(record.c_str());
  const std::wstring gateName = L"PalomirBreakawayGate-" + tag;
  UniqueHandle gate(CreateEventW(nullptr, TRUE, FALSE, gateName.c_str()));
  ASSERT_TRUE(gate);
  SetEnvironmentVariableW(fixtures::kRecordVariable, record.c_str());
  SetEnvironmentVariableW(fixtures::kGateVariable, gateName.c_str());

  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  ASSERT_TRUE(job);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE |
      (allowed ? JOB_OBJECT_LIMIT_BREAKAWAY_OK : 0);
  ASSERT_TRUE(SetInformationJobObject(
      job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits));
  CHostProcess host;
  HostStart start;
  start.program = BuiltHostPath();
  start.args = FirefoxCaller();
  start.job = job.get();
  std::string error;
  ASSERT_TRUE(host.Start(start, error)) << error;
  SetEnvironmentVariableW(fixtures::kGateVariable, nullptr);

  const std::string started =
      R"({"result": "TRUE", "status": 0, "description": "success"})";
  EXPECT_EQ(host.Ask(RequestOf("1", "https://palomir.test", "ExecuteProcess",
                               {Utf8(fixtures::kSignedProgram), "job"})),
            AnswerOf("1", started));
  // The program runs, waiting at its gate.
  const std::wstring startedFile = record + L".started";
  ASSERT_TRUE(WaitForFile(startedFile, 60000));
  std::string id;
  for (int tries = 0; id.empty() && tries < 6000; ++tries) {
    id = ReadFileText(startedFile);
    if (id.empty())
      Sleep(10);
  }
  UniqueHandle program(
      OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(id))));
  ASSERT_TRUE(program);
  DeleteFileW(startedFile.c_str());

  // The browser's port closes and the job with it: everything in it ends.
  job.reset();
  EXPECT_NE(host.WaitExit(), static_cast<DWORD>(STILL_ACTIVE));
  if (!allowed) {
    EXPECT_EQ(WaitForSingleObject(program.get(), 60000), WAIT_OBJECT_0)
        << "the program outlived a job that forbids breaking away";
  }
  // Only now may the program write its record.
  SetEvent(gate.get());
  if (allowed) {
    EXPECT_EQ(WaitForSingleObject(program.get(), 60000), WAIT_OBJECT_0);
    EXPECT_TRUE(WaitForFile(record, 60000))
        << "the program ended with the host's job";
    DeleteFileW(record.c_str());
  } else {
    EXPECT_EQ(GetFileAttributesW(record.c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

INSTANTIATE_TEST_SUITE_P(JobAllowsIt, Breakaway, ::testing::Values(true));
INSTANTIATE_TEST_SUITE_P(JobForbidsIt, Breakaway, ::testing::Values(false));

} // namespace
