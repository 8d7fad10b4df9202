// The answer text, how it is stored for the browser, and the status table.
#include "bridge/ResultEnvelope.h"
#include "bridge/StatusTable.h"
#include "npapi/BrowserFuncs.h"
#include "plugin/VariantString.h"
#include "tests/plugin/FakeBrowser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <set>

namespace {

using fakebrowser::State;

// Resets the fake browser and installs its function table before each test, so every browser call
// is recorded, and TearDown fails if any allocated block or object is left over.
class ResultEnvelopeTest : public ::testing::Test {
protected:
  void SetUp() override {
    fakebrowser::Reset();
    CopyBrowserFuncs(fakebrowser::Table());
  }
  void TearDown() override { EXPECT_TRUE(fakebrowser::Clean()); }
};

// Each case pairs a result text and a status with the expected envelope; the quote-and-backslash
// case shows the result is inserted without escaping.
TEST_F(ResultEnvelopeTest, EnvelopeTexts) {
  struct Case {
    std::wstring result;
    ApiStatus status;
    std::wstring expected;
  };
  const Case cases[] = {
      {L"TRUE", StatusSuccess(),
       LR"({"result": "TRUE", "status": 0, "description": "success"})"},
      {L"FALSE", StatusUnknownError(),
       LR"({"result": "FALSE", "status": 9999, "description": "unknown error"})"},
      {L"", StatusUnknownError(),
       LR"({"result": "", "status": 9999, "description": "unknown error"})"},
      {L"FALSE", StatusInsufficientPermissions(),
       LR"({"result": "FALSE", "status": 1510, "description": "Insufficient Permissions for action"})"},
      {L"a\"b\\c", StatusSuccess(),
       LR"({"result": "a"b\c", "status": 0, "description": "success"})"},
      {L"x", ApiStatus{-12, L"m"},
       LR"({"result": "x", "status": -12, "description": "m"})"},
      {L"x", ApiStatus{1234567, L""},
       LR"({"result": "x", "status": 1234567, "description": ""})"},
      {L"x", ApiStatus{INT32_MIN, L"m"},
       LR"({"result": "x", "status": -2147483648, "description": "m"})"},
      {L"x", ApiStatus{INT32_MAX, L"m"},
       LR"({"result": "x", "status": 2147483647, "description": "m"})"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(BuildResultEnvelope(c.result, c.status), c.expected);
  }
  // The fixed text around the three values is 45 characters: "TRUE", "0" and "success" add 4+1+7
  // for 57, the unknown-error case adds 5+4+13 for 67, and an empty result 0+4+13 for 62.
  EXPECT_EQ(BuildResultEnvelope(L"TRUE", StatusSuccess()).size(), 57u);
  EXPECT_EQ(BuildResultEnvelope(L"FALSE", StatusUnknownError()).size(), 67u);
  EXPECT_EQ(BuildResultEnvelope(L"", StatusUnknownError()).size(), 62u);
}

// Each envelope is stored through SetVariantString in a block from the fake browser's allocator;
// the block is one byte longer than the text, and that byte is NUL.
TEST_F(ResultEnvelopeTest, StoredAsUtf8InABlockOfLengthPlusOne) {
  struct Case {
    std::wstring result;
    std::string expected;
  };
  // Non-ASCII text is stored as UTF-8: é takes two bytes, € three, and U+1F600 four.
  const Case cases[] = {
      {L"TRUE", R"({"result": "TRUE", "status": 0, "description": "success"})"},
      {L"caf\u00e9 \u20ac \U0001F600",
       "{\"result\": \"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\", "
       "\"status\": "
       "0, \"description\": \"success\"}"},
      // The stored text ends before the first NUL: the closing segments go.
      {std::wstring(L"ab\0cd", 5), R"({"result": "ab)"},
      {std::wstring(L"\0", 1), R"({"result": ")"},
  };
  for (const Case &c : cases) {
    NPVariant result = {};
    SetVariantString(BuildResultEnvelope(c.result, StatusSuccess()), &result);
    ASSERT_EQ(result.type, NPVariantType_String);
    const NPString &s = result.value.stringValue;
    ASSERT_NE(s.UTF8Characters, nullptr);
    EXPECT_EQ(std::string(s.UTF8Characters, s.UTF8Length), c.expected);
    // The pointer must start exactly one block the fake browser handed out, so the browser can
    // free the text itself.
    ASSERT_EQ(State().blocks.count((void *)s.UTF8Characters), 1u);
    EXPECT_EQ(State().blocks[(void *)s.UTF8Characters].size, s.UTF8Length + 1);
    EXPECT_EQ(s.UTF8Characters[s.UTF8Length], '\0');
    // Releasing through the fake browser frees the block, so TearDown's check passes.
    fakebrowser::ReleaseVariant(result);
  }
}

// Empty text stores a String variant with a null pointer and length 0, overwriting the previous
// Int32 value without allocating.
TEST_F(ResultEnvelopeTest, EmptyTextStoresAnEmptyStringVariant) {
  NPVariant result = {};
  result.type = NPVariantType_Int32;
  result.value.intValue = 5;
  SetVariantString(L"", &result);
  EXPECT_EQ(State().memallocCalls, 0);
  EXPECT_EQ(result.type, NPVariantType_String);
  EXPECT_EQ(result.value.stringValue.UTF8Characters, nullptr);
  EXPECT_EQ(result.value.stringValue.UTF8Length, 0u);

  // Text that begins with NUL is stored the same way, again with no allocation.
  SetVariantString(std::wstring(L"\0abc", 4), &result);
  EXPECT_EQ(State().memallocCalls, 0);
  EXPECT_EQ(result.value.stringValue.UTF8Characters, nullptr);
}

// An answer the browser gives no memory for is not passed off as an empty
// one: storing raises, and the result keeps what it held.
TEST_F(ResultEnvelopeTest, UnstorableAnswerRaisesAndLeavesTheResult) {
  NPVariant result = {};
  result.type = NPVariantType_Int32;
  result.value.intValue = 5;
  State().failMemAlloc = 1;
  EXPECT_THROW(
      SetVariantString(BuildResultEnvelope(L"TRUE", StatusSuccess()), &result),
      std::bad_alloc);
  // One allocation was attempted before the throw, and the variant was not touched.
  EXPECT_EQ(State().memallocCalls, 1);
  EXPECT_EQ(result.type, NPVariantType_Int32);
  EXPECT_EQ(result.value.intValue, 5);
}

// Compares every code row by row, so any reordering, insertion or removal fails, and the set
// catches a duplicate code.
TEST(StatusTable, SeventySixUniqueRowsInStoredOrder) {
  const int32_t codes[] = {
      0,    9000, 9001, 9002, 9003, 9004, 9998, 9999, 1101, 1105, 1106,
      1107, 1110, 1111, 1112, 1113, 1114, 1115, 1116, 1117, 1118, 1119,
      1200, 1201, 1202, 1204, 1205, 1206, 1207, 1208, 1209, 1302, 1301,
      1304, 1350, 1900, 1901, 1902, 1903, 1904, 2200, 2100, 2101, 2102,
      2103, 1500, 1501, 1502, 1505, 1506, 1510, 1550, 4300, 4301, 4302,
      4303, 2800, 2801, 2802, 2803, 2804, 2805, 4500, 4501, 4502, 4503,
      4505, 4510, 4700, 4701, 4702, 4800, 4801, 4200, 4201, 4202};
  ASSERT_EQ(std::size(codes), StatusTable.size());
  std::set<int32_t> seen;
  for (size_t i = 0; i < StatusTable.size(); ++i) {
    EXPECT_EQ(StatusTable[i].code, codes[i]) << "row " << i + 1;
    EXPECT_FALSE(StatusTable[i].message.empty());
    seen.insert(StatusTable[i].code);
  }
  // 76 distinct codes across 76 rows means no code appears twice.
  EXPECT_EQ(seen.size(), 76u);
}

TEST(StatusTable, MessagesAsDelivered) {
  struct Case {
    size_t row;
    const wchar_t *message;
  };
  // Rows are numbered from 1 here, hence StatusTable[row - 1]; messages are compared exactly as
  // stored, spelling and trailing space included.
  for (const Case c : {
           Case{1, L"success"},
           Case{2, L"Parameter is null: "},
           Case{8, L"unknown error"},
           Case{7, L"the requested path doesn't exist"},
           Case{21, L"action failed, please check validity of destination "
                    L"path and disk space"},
           Case{38, L"Duplicate listener name, already exists."},
           Case{56, L"Legit Legit CharSet"},
           Case{72, L"Path doesn't exists in registry"},
           Case{76, L"Valid domain Uri"},
       }) {
    EXPECT_EQ(StatusTable[c.row - 1].message, c.message) << "row " << c.row;
  }
  // Compares addresses: StatusSuccess returns the first row itself, not a copy of it.
  EXPECT_EQ(&StatusSuccess(), &StatusTable[0]);
  EXPECT_EQ(StatusUnknownError().code, 9999);
  EXPECT_EQ(StatusUnknownError().message, L"unknown error");
  // The statuses that the host program's door answers for bad input.
  EXPECT_EQ(StatusMissingParameters().code, 9002);
  EXPECT_EQ(StatusMissingParameters().message, L"Missing Parameters on method");
  EXPECT_EQ(StatusNotImplemented().code, 9003);
  EXPECT_EQ(StatusNotImplemented().message, L"Method not implemented");
  EXPECT_EQ(StatusApiLimitReached().code, 9004);
  EXPECT_EQ(StatusApiLimitReached().message, L"API Limit Reached");
}

} // namespace
