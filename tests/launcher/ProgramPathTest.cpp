// The path rule on its own: which spellings stay on a local drive, which name
// a batch file, and the full path's length limit.
#include "launcher/ProgramPath.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

struct PathCase {
  const wchar_t *given;
  const wchar_t *full; // as GetFullPathNameW answers for given
  bool local;
};

// Both texts as the platform gives them; the full forms are those measured
// under Wine, and the "\??\" ones also as Windows would resolve them.
const PathCase kPathCases[] = {
    // Drive letters, plain and verbatim, and what resolves to them.
    {L"C:\\a\\b.exe", L"C:\\a\\b.exe", true},
    {L"c:/a/b.exe", L"c:\\a\\b.exe", true},
    {L"C:a.exe", L"C:\\a.exe", true},
    {L"\\a.exe", L"Z:\\a.exe", true},
    {L"a.exe", L"Z:\\work\\a.exe", true},
    {L"..\\..\\x.exe", L"Z:\\x.exe", true},
    {L"Y:\\mapped\\x.exe", L"Y:\\mapped\\x.exe", true}, // a mapped drive
    {L"\\\\?\\C:\\a\\b.exe", L"\\\\?\\C:\\a\\b.exe", true},
    {L"\\\\?\\z:\\b.exe", L"\\\\?\\z:\\b.exe", true},
    // Servers, in every spelling.
    {L"\\\\server\\share\\x.exe", L"\\\\server\\share\\x.exe", false},
    {L"//server/share/x.exe", L"\\\\server\\share\\x.exe", false},
    {L"\\/server/share\\x.exe", L"\\\\server\\share\\x.exe", false},
    {L"/\\server\\share\\x.exe", L"\\\\server\\share\\x.exe", false},
    {L"\\\\?\\UNC\\server\\share\\x.exe", L"\\\\?\\UNC\\server\\share\\x.exe",
     false},
    {L"\\\\.\\UNC\\server\\share\\x.exe", L"\\\\.\\UNC\\server\\share\\x.exe",
     false},
    {L"\\\\?\\GLOBALROOT\\Device\\Mup\\server\\share\\x.exe",
     L"\\\\?\\GLOBALROOT\\Device\\Mup\\server\\share\\x.exe", false},
    {L"\\??\\UNC\\server\\share\\x.exe", L"Z:\\??\\UNC\\server\\share\\x.exe",
     false},
    {L"\\??\\UNC\\server\\share\\x.exe", L"C:\\UNC\\server\\share\\x.exe",
     false},
    {L"\\??\\C:\\x.exe", L"C:\\??\\C:\\x.exe", false},
    {L"/?"
     L"?/C:/x.exe",
     L"C:\\??\\C:\\x.exe", false}, // no trigraph
    {L"//?/C:/x.exe", L"\\\\?\\C:\\x.exe", false},
    {L"\\\\server", L"\\\\server", false},
    {L"\\\\", L"\\\\", false},
    // A relative path judged where it leads: the current directory is a share.
    {L"x.exe", L"\\\\server\\share\\x.exe", false},
    {L"\\x.exe", L"\\\\server\\share\\x.exe", false},
    // Devices.
    {L"\\\\.\\C:\\x.exe", L"\\\\.\\C:\\x.exe", false},
    {L"//./C:/x.exe", L"\\\\.\\C:\\x.exe", false},
    {L"COM1", L"\\\\.\\COM1", false},
    {L"C:\\a\\nul.exe", L"\\\\.\\nul", false},
    {L"\\\\.\\pipe\\p", L"\\\\.\\pipe\\p", false},
    {L"\\\\?\\Volume{0}\\x.exe", L"\\\\?\\Volume{0}\\x.exe", false},
    // Streams and what the verbatim form would hand on unchanged.
    {L"C:\\a\\x.exe:stream", L"C:\\a\\x.exe:stream", false},
    {L"C:\\a\\x.bat::$DATA", L"C:\\a\\x.bat::$DATA", false},
    {L"x.exe:s", L"Z:\\work\\x.exe:s", false},
    {L"\\\\?\\C:/a/b.exe", L"\\\\?\\C:/a/b.exe", false},
    {L"\\\\?\\C:\\a\\..\\b.exe", L"\\\\?\\C:\\a\\..\\b.exe", false},
    {L"\\\\?\\C:\\a\\..\\..\\b", L"\\\\?\\b", false},
    {L"\\\\?\\C:\\.\\b.exe", L"\\\\?\\C:\\b.exe", false},
    {L"\\\\?\\C:", L"\\\\?\\C:", false},
    {L"\\\\?\\C:x.exe", L"\\\\?\\C:x.exe", false},
    {L"C:\\a\\?.exe", L"C:\\a\\?.exe", false},
    {L"1:\\x.exe", L"1:\\x.exe", false},
    {L"", L"", false},
};

TEST(ProgramPath, OnlyDriveLetterPathsAreLocal) {
  for (const PathCase &c : kPathCases) {
    EXPECT_EQ(IsLocalDrivePath(c.given, c.full), c.local)
        << testing::PrintToString(std::wstring(c.given)) << " -> "
        << testing::PrintToString(std::wstring(c.full));
  }
  // A NUL inside either text would cut it short where the system reads it.
  const std::wstring withNul(L"C:\\a.exe\0\\\\server\\x", 20);
  EXPECT_FALSE(IsLocalDrivePath(withNul, L"C:\\a.exe"));
  EXPECT_FALSE(IsLocalDrivePath(L"C:\\a.exe", withNul));
}

TEST(ProgramPath, BatchNamesInEveryLetterCaseAndWithWhatWindowsStrips) {
  const std::pair<const wchar_t *, bool> cases[] = {
      {L"C:\\a\\x.bat", true},
      {L"C:\\a\\x.cmd", true},
      {L"C:\\a\\X.BAT", true},
      {L"C:\\a\\x.CmD", true},
      {L"C:\\a\\x.bat.", true},
      {L"C:\\a\\x.bat  ", true},
      {L"C:\\a\\x.cmd. . .", true},
      {L".bat", true},
      {L"C:\\a\\x.exe", false},
      {L"C:\\a\\x.bat.exe", false},
      {L"C:\\a\\x.batch", false},
      {L"C:\\a\\xbat", false},
      {L"C:\\a\\x.bat\\", false},
      {L"C:\\a\\x.b\u0430t", false},
      {L"", false},
      {L"bat", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(NamesBatchFile(c.first), c.second)
        << testing::PrintToString(std::wstring(c.first));
}

TEST(ProgramPath, FullPathIsRefusedRatherThanCutAtTheLengthLimit) {
  const std::wstring longest = L"C:\\" + std::wstring(32767 - 3, L'a');
  EXPECT_EQ(FullPathOf(longest), longest);
  EXPECT_EQ(FullPathOf(longest + L"a"), L"");
  // Short itself, but its full form would pass the limit.
  wchar_t current[MAX_PATH] = {};
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, current), 0u);
  const std::wstring relative(32767, L'r');
  EXPECT_EQ(FullPathOf(relative.substr(0, 32767 - wcslen(current) + 1)), L"");
  EXPECT_EQ(FullPathOf(L""), L"");
  EXPECT_EQ(ProgramPathToStart(longest + L"a"), L"");
}

TEST(ProgramPath, RelativePathsAreStartedByTheirFullPath) {
  wchar_t current[MAX_PATH] = {};
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, current), 0u);
  std::wstring folder(current);
  if (folder.back() != L'\\')
    folder += L'\\';
  EXPECT_EQ(ProgramPathToStart(L"x.exe"), folder + L"x.exe");
  EXPECT_EQ(ProgramPathToStart(L"sub\\..\\x.exe"), folder + L"x.exe");
  EXPECT_EQ(ProgramPathToStart(L"x.bat"), L"");
  EXPECT_EQ(ProgramPathToStart(L"x.exe:stream"), L"");
}

} // namespace
