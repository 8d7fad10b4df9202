// The command reads no argument beyond the count the plug-in's door is given.
#include "launcher/ExecuteProcessCommand.h"

#include "FixturePaths.h"
#include "bridge/TextConversion.h"
#include "plugin/VariantArguments.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

constexpr wchar_t kRefused[] =
    LR"({"result": "FALSE", "status": 9999, "description": "unknown error"})";

// The given argument at the very end of readable memory: reading the next one
// faults.
TEST(ExecuteProcessArguments, ReadsNothingBeyondTheGivenCount) {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const DWORD page = system.dwPageSize;
  auto *pages = static_cast<char *>(VirtualAlloc(
      nullptr, 2 * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(pages, nullptr);
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(pages + page, page, PAGE_NOACCESS, &old));

  const std::string path = WideToUtf8(fixtures::kSignedProgram);
  auto *last = reinterpret_cast<NPVariant *>(pages + page - sizeof(NPVariant));
  last->type = NPVariantType_String;
  last->value.stringValue = {path.data(), static_cast<uint32_t>(path.size())};

  for (uint32_t count : {0u, 1u}) {
    const CVariantArguments args(count == 0 ? last + 1 : last, count);
    EXPECT_EQ(args.Count(), count);
    EXPECT_EQ(ExecuteProcess(args), kRefused);
  }
  EXPECT_EQ(ExecuteProcess(CVariantArguments(nullptr, 2)), kRefused);
  VirtualFree(pages, 0, MEM_RELEASE);
}

} // namespace
