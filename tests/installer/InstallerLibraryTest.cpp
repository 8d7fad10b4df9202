// The libraries the installers carry and run on the user's Windows: the one
// that writes the host's manifests, called as the setup program calls it, and
// both it and the policy action read from their files as XP's loader reads
// them (msiexec and the setup program load them on every Windows the product
// supports).
#include "tests/installer/BrowserStart.h"
#include "tests/nativehost/HostProcess.h"
#include "tests/plugin/PeFile.h"
#include "tests/plugin/XpImports.h"

#include "common/WinHandles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>

namespace {

using WriteHostManifestsFn = DWORD(WINAPI *)(const wchar_t *, const wchar_t *,
                                             const wchar_t *);

std::wstring Widen(const std::string &text) {
  return std::wstring(text.begin(), text.end());
}

std::wstring TempFolder() {
  wchar_t dir[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, dir);
  return std::wstring(dir) + L"host-manifests-" +
         std::to_wstring(GetCurrentProcessId());
}

class HostManifests : public ::testing::Test {
protected:
  void SetUp() override {
    m_library.reset(LoadLibraryW(Widen(PALOMIR_HOST_MANIFESTS).c_str()));
    ASSERT_TRUE(m_library) << "cannot load " PALOMIR_HOST_MANIFESTS;
    m_write = reinterpret_cast<WriteHostManifestsFn>(reinterpret_cast<void *>(
        GetProcAddress(m_library.get(), "WriteHostManifests")));
    ASSERT_NE(m_write, nullptr);
    CreateDirectoryW(m_folder.c_str(), nullptr);
  }
  void TearDown() override {
    DeleteFileW(Chromium().c_str());
    DeleteFileW(Firefox().c_str());
    RemoveDirectoryW(m_folder.c_str());
  }
  std::wstring Chromium() const { return m_folder + L"\\chromium.json"; }
  std::wstring Firefox() const { return m_folder + L"\\firefox.json"; }

  UniqueModule m_library;
  WriteHostManifestsFn m_write = nullptr;
  std::wstring m_folder = TempFolder();
};

// Whatever folder an install chose, each browser reads back exactly the
// host's path from an ASCII file, and the callers of its kind.
TEST_F(HostManifests, NameTheHostWhateverItsFolder) {
  const std::wstring hosts[] = {
      L"C:\\Program Files (x86)\\Palomir & Co; 100%\\PalomirNativeHost.exe",
      L"C:\\Users\\J\u00f6rg\\AppData\\Local\\Programs\\\u65e5\u672c\\"
      L"PalomirNativeHost.exe",
      L"D:\\\U0001F600 \"quoted\"\\tab\there\\PalomirNativeHost.exe",
      L"\\\\server\\share\\Palomir\\PalomirNativeHost.exe",
  };
  for (const std::wstring &host : hosts) {
    SCOPED_TRACE(hosttest::Utf8(host));
    ASSERT_EQ(m_write(host.c_str(), Chromium().c_str(), Firefox().c_str()),
              static_cast<DWORD>(ERROR_SUCCESS));
    for (const bool chromium : {true, false}) {
      const std::wstring file = chromium ? Chromium() : Firefox();
      const browsers::HostManifest manifest =
          browsers::ReadManifest(file, chromium);
      EXPECT_EQ(manifest.fault, "");
      EXPECT_EQ(manifest.name, "com.palomir.plugin");
      EXPECT_EQ(manifest.type, "stdio");
      EXPECT_TRUE(manifest.path == host) << hosttest::Utf8(manifest.path);
      EXPECT_EQ(manifest.allowed, browsers::ManifestCallers(chromium));
      for (const char c : hosttest::ReadFileText(file))
        EXPECT_LT(static_cast<unsigned char>(c), 0x80u) << "not ASCII";
    }
  }
}

// A path no browser could start the host from is refused, and nothing is
// written: a relative one, which each browser would resolve its own way, and
// one holding a lone surrogate, which would reach the browser as another.
TEST_F(HostManifests, RefuseAPathNoBrowserCouldStart) {
  struct Case {
    std::wstring host;
    DWORD status;
  };
  const Case cases[] = {
      {L"PalomirNativeHost.exe", ERROR_BAD_PATHNAME},
      {L"Palomir\\PalomirNativeHost.exe", ERROR_BAD_PATHNAME},
      {L"\\Palomir\\PalomirNativeHost.exe", ERROR_BAD_PATHNAME},
      {L"C:PalomirNativeHost.exe", ERROR_BAD_PATHNAME},
      {L"", ERROR_BAD_PATHNAME},
      {std::wstring(L"C:\\a\xD800\\PalomirNativeHost.exe"),
       ERROR_NO_UNICODE_TRANSLATION},
      {std::wstring(L"C:\\a\xDC00\xD800\\PalomirNativeHost.exe"),
       ERROR_NO_UNICODE_TRANSLATION},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(hosttest::Utf8(c.host));
    EXPECT_EQ(m_write(c.host.c_str(), Chromium().c_str(), Firefox().c_str()),
              c.status);
    EXPECT_EQ(GetFileAttributesW(Chromium().c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(Firefox().c_str()), INVALID_FILE_ATTRIBUTES);
  }
  EXPECT_EQ(m_write(nullptr, Chromium().c_str(), Firefox().c_str()),
            static_cast<DWORD>(ERROR_BAD_PATHNAME));
}

// Both custom-action libraries import only what Windows XP exports, and
// carry no compiler runtime of their own.
TEST(InstallerLibraries, ImportOnlyWhatWindowsXpExports) {
  std::ifstream lines(std::filesystem::path(PALOMIR_XP_MISSING_LIST));
  ASSERT_TRUE(lines) << "cannot read " PALOMIR_XP_MISSING_LIST;
  const imagecheck::MissingOnXp missing = imagecheck::ReadMissingOnXp(lines);
  for (const char *library : {PALOMIR_HOST_MANIFESTS, PALOMIR_POLICY_ACTION}) {
    SCOPED_TRACE(library);
    imagecheck::PeFile file;
    ASSERT_NO_THROW(file = imagecheck::ReadPeFile(Widen(library)));
    for (const std::string &offender :
         imagecheck::ImportsMissingOnXp(file.imports, missing))
      ADD_FAILURE() << "XP cannot load it: " << offender;
    for (const auto &imported : file.imports) {
      EXPECT_TRUE(imported.first == "kernel32.dll" ||
                  imported.first == "msi.dll" || imported.first == "msvcrt.dll")
          << imported.first;
    }
    EXPECT_EQ(file.delayImportsSize, 0u);
    EXPECT_LE(file.majorSubsystemVersion * 100 + file.minorSubsystemVersion,
              501);
  }
}

} // namespace
