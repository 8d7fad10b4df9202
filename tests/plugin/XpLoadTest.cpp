// The built library and the host program read from their files as Windows
// XP's loader reads them: every import must resolve there, and the headers
// must be those browsers expect of what they load or start (relocatable,
// DEP-compatible, a subsystem version XP accepts), the library within its
// size bound. Wine exports everything, so only the file shows what XP would
// refuse.
#include "tests/plugin/PeFile.h"
#include "tests/plugin/XpImports.h"

#include "host/browser/BrowserHost.h"
#include "host/browser/BuiltPluginPath.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace imagecheck {
namespace {

MissingOnXp ShippedList() {
  std::ifstream lines(std::filesystem::path(PALOMIR_XP_MISSING_LIST));
  if (!lines)
    throw std::runtime_error("cannot read " PALOMIR_XP_MISSING_LIST);
  return ReadMissingOnXp(lines);
}

TEST(XpImportRules, NamesEachImportXpCannotSatisfyAndWhy) {
  const MissingOnXp missing = {{"kernel32.dll", "GetTickCount64"},
                               {"advapi32.dll", "RegGetValueW"}};
  struct Case {
    const char *library;
    const char *function;
    const char *why; // empty: XP has it
  };
  const Case cases[] = {
      // What the posix-thread runtime pulled in.
      {"kernel32.dll", "GetTickCount64", "XP does not export it"},
      {"advapi32.dll", "RegGetValueW", "XP does not export it"},
      {"kernel32.dll", "GetTickCount", ""},
      {"kernel32.dll", "RegGetValueW", ""}, // listed for another library
      {"msvcrt.dll", "wcscpy_s", "XP's msvcrt.dll has no _s or _l functions"},
      {"msvcrt.dll", "_strtod_l", "XP's msvcrt.dll has no _s or _l functions"},
      {"msvcrt.dll", "_errno", ""},
      {"msvcrt.dll", "_ultoa", ""},
      {"msvcrt.dll", "_isatty", ""},
      {"user32.dll", "wsprintf_s", ""}, // the rule is msvcrt.dll's alone
      {"msvcrt.dll", "#12", "imported by ordinal, which cannot be checked"},
      {"api-ms-win-crt-runtime-l1-1-0.dll", "_initterm",
       "XP has no such library"},
      {"ucrtbase.dll", "malloc", "XP has no such library"},
  };
  for (const Case &c : cases) {
    const std::vector<std::string> offenders =
        ImportsMissingOnXp({{c.library, {c.function}}}, missing);
    const std::vector<std::string> expected =
        *c.why ? std::vector<std::string>{std::string(c.library) + " " +
                                          c.function + ": " + c.why}
               : std::vector<std::string>{};
    EXPECT_EQ(offenders, expected) << c.library << " " << c.function;
  }

  // Every offender is named, once, among imports XP has.
  const ImportTable table = {
      {"kernel32.dll", {"CloseHandle", "GetTickCount64", "Sleep"}},
      {"msvcrt.dll", {"free", "memcpy_s"}}};
  EXPECT_EQ(ImportsMissingOnXp(table, missing),
            (std::vector<std::string>{
                "kernel32.dll GetTickCount64: XP does not export it",
                "msvcrt.dll memcpy_s: XP's msvcrt.dll has no _s or _l "
                "functions"}));
}

TEST(XpImportRules, ReadsLibraryFunctionLinesAndRefusesOthers) {
  std::istringstream good("kernel32.dll GetTickCount64\r\n"
                          "\n# a comment\nKERNEL32.DLL InitOnceExecuteOnce\n");
  EXPECT_EQ(ReadMissingOnXp(good),
            (MissingOnXp{{"kernel32.dll", "GetTickCount64"},
                         {"kernel32.dll", "InitOnceExecuteOnce"}}));
  for (const char *bad : {"kernel32.dll\n", "kernel32.dll A B\n"}) {
    std::istringstream lines(bad);
    EXPECT_THROW(ReadMissingOnXp(lines), std::runtime_error) << bad;
  }

  // The list the check uses was read, not found empty.
  const MissingOnXp shipped = ShippedList();
  EXPECT_GT(shipped.size(), 600u);
  EXPECT_EQ(shipped.count({"kernel32.dll", "GetTickCount64"}), 1u);
}

class BuiltLibraryFile : public ::testing::Test {
protected:
  void SetUp() override {
    try {
      m_file = ReadPeFile(nphost::BuiltPluginPath());
    } catch (const std::exception &e) {
      FAIL() << "the built library cannot be read: " << e.what();
    }
  }
  PeFile m_file;
};

TEST_F(BuiltLibraryFile, ImportsOnlyWhatWindowsXpExports) {
  // Every import, once, by library: the record of what the file needs.
  std::size_t count = 0;
  for (const auto &[library, functions] : m_file.imports) {
    std::cout << library << " (" << functions.size() << "):";
    for (const std::string &function : functions)
      std::cout << " " << function;
    std::cout << "\n";
    count += functions.size();
  }
  std::cout << count << " imports from " << m_file.imports.size()
            << " libraries\n";

  // The reader found what the plug-in is known to call.
  ASSERT_EQ(m_file.imports.count("kernel32.dll"), 1u);
  EXPECT_EQ(m_file.imports.at("kernel32.dll").count("CreateProcessW"), 1u);
  ASSERT_EQ(m_file.imports.count("wintrust.dll"), 1u);
  EXPECT_EQ(m_file.imports.at("wintrust.dll").count("WinVerifyTrust"), 1u);

  MissingOnXp missing;
  ASSERT_NO_THROW(missing = ShippedList());
  for (const std::string &offender :
       ImportsMissingOnXp(m_file.imports, missing))
    ADD_FAILURE() << "XP cannot load the library: " << offender;
  // Delay-loaded imports would fail only when called; the check reads none.
  EXPECT_EQ(m_file.delayImportsSize, 0u);
}

TEST_F(BuiltLibraryFile, HeadersAreHardenedAndLoadableOnXp) {
  EXPECT_NE(m_file.dllCharacteristics & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE,
            0)
      << "address-space randomisation";
  EXPECT_NE(m_file.dllCharacteristics & IMAGE_DLLCHARACTERISTICS_NX_COMPAT, 0)
      << "DEP";
  // Randomisation moves the library: it needs its relocations.
  EXPECT_GT(m_file.relocationsSize, 0u);
  EXPECT_EQ(m_file.characteristics & IMAGE_FILE_RELOCS_STRIPPED, 0);
  EXPECT_NE(m_file.characteristics & IMAGE_FILE_DLL, 0);
  // XP's loader refuses a subsystem version above its own: 5.1, and 5.2 for
  // XP x64.
  EXPECT_LE(m_file.majorSubsystemVersion * 100 + m_file.minorSubsystemVersion,
            sizeof(void *) == 8 ? 502 : 501)
      << m_file.majorSubsystemVersion << "." << m_file.minorSubsystemVersion;
}

TEST_F(BuiltLibraryFile, IsForTheMachineOfTheBrowsersThatLoadIt) {
  // Built beside this program, for a browser of the same kind: the 32-bit
  // library for x86, the 64-bit one for x64, which also randomises it across
  // the whole 64-bit address space.
  if (sizeof(void *) == 8) {
    EXPECT_EQ(m_file.machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_NE(m_file.dllCharacteristics &
                  IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA,
              0);
  } else {
    EXPECT_EQ(m_file.machine, IMAGE_FILE_MACHINE_I386);
  }
}

TEST_F(BuiltLibraryFile, IsAtMost384KiB) {
  // Every browser process that shows the plug-in maps it.
  std::cout << "npPalomirFirefoxPlugin.dll: " << m_file.fileSize << " bytes ("
            << m_file.fileSize / 1024.0 << " KiB)\n";
  EXPECT_LE(m_file.fileSize, 384u * 1024u);
}

// PalomirNativeHost.exe, built beside this program by the same sub-build as
// the library: the same rules for what it imports and how it loads.
TEST(BuiltHostProgram, ImportsOnlyWhatWindowsXpExportsWithHardenedHeaders) {
  const std::wstring path =
      nphost::BuiltPluginPath().substr(
          0, nphost::BuiltPluginPath().find_last_of(L'\\') + 1) +
      L"PalomirNativeHost.exe";
  PeFile file;
  ASSERT_NO_THROW(file = ReadPeFile(path));
  std::size_t count = 0;
  for (const auto &[library, functions] : file.imports)
    count += functions.size();
  std::cout << "PalomirNativeHost.exe: " << file.fileSize << " bytes, " << count
            << " imports from " << file.imports.size() << " libraries\n";
  ASSERT_EQ(file.imports.count("kernel32.dll"), 1u);
  EXPECT_EQ(file.imports.at("kernel32.dll").count("CreateProcessW"), 1u);
  EXPECT_EQ(file.imports.at("kernel32.dll").count("ReadFile"), 1u);
  MissingOnXp missing;
  ASSERT_NO_THROW(missing = ShippedList());
  for (const std::string &offender : ImportsMissingOnXp(file.imports, missing))
    ADD_FAILURE() << "XP cannot start the host: " << offender;
  for (const auto &[library, functions] : file.imports)
    EXPECT_EQ(library.find("libgcc"), std::string::npos) << library;
  EXPECT_EQ(file.delayImportsSize, 0u);
  EXPECT_EQ(file.characteristics & IMAGE_FILE_DLL, 0);
  EXPECT_NE(file.dllCharacteristics & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE, 0);
  EXPECT_NE(file.dllCharacteristics & IMAGE_DLLCHARACTERISTICS_NX_COMPAT, 0);
  EXPECT_GT(file.relocationsSize, 0u);
  EXPECT_EQ(file.machine, sizeof(void *) == 8 ? IMAGE_FILE_MACHINE_AMD64
                                              : IMAGE_FILE_MACHINE_I386);
  EXPECT_LE(file.majorSubsystemVersion * 100 + file.minorSubsystemVersion,
            sizeof(void *) == 8 ? 502 : 501);
  // Its version resource names it and its maker.
  EXPECT_EQ(nphost::VersionString(path, L"CompanyName"), L"Palomir Ltd.");
  EXPECT_EQ(nphost::VersionString(path, L"OriginalFilename"),
            L"PalomirNativeHost.exe");
  EXPECT_EQ(nphost::VersionString(path, L"FileVersion"), L"10.16.0.0");
}

} // namespace
} // namespace imagecheck
