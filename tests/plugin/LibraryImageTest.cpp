// The built library read back as a browser and Windows see it: its export
// directory, its imports, its version resource and its manifest.
#include "common/WinHandles.h"

#include "host/browser/BuiltPluginPath.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// Each test loads the built library into this process with LoadLibraryW, so the export, import and
// resource checks read the image as the loader mapped it in memory, not the file on disk.
class LibraryImageTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A load failure is reported with GetLastError, for example when a library it imports cannot
    // be found.
    m_module.reset(LoadLibraryW(nphost::BuiltPluginPath().c_str()));
    ASSERT_TRUE(m_module) << "the library loads with nothing beside it, error "
                          << GetLastError();
    // A module handle is the base address of the mapped image, so every relative virtual address
    // below is read as m_base plus that address.
    m_base = reinterpret_cast<const BYTE *>(m_module.get());
  }

  // Follows e_lfanew from the DOS header to the NT headers and returns one data directory; index
  // is an IMAGE_DIRECTORY_ENTRY_* constant, and an unused directory comes back with VirtualAddress
  // 0.
  const IMAGE_DATA_DIRECTORY &Directory(int index) const {
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(m_base);
    // The headers of this program's own kind: the library is loaded into it.
    const auto *nt =
        reinterpret_cast<const IMAGE_NT_HEADERS *>(m_base + dos->e_lfanew);
    return nt->OptionalHeader.DataDirectory[index];
  }
  // Turns an RVA into a typed pointer inside the loaded image; nothing is bounds-checked, so the
  // RVA must come from the image's own tables.
  template <typename T> const T *At(DWORD rva) const {
    return reinterpret_cast<const T *>(m_base + rva);
  }

  // Holds the loaded module for the whole test; m_base only points at a valid image while this
  // handle holds it.
  UniqueModule m_module;
  const BYTE *m_base = nullptr;
};

TEST_F(LibraryImageTest, ExportsThreeUndecoratedNamesWithOrdinalsOneToThree) {
  const IMAGE_DATA_DIRECTORY &dir = Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
  ASSERT_NE(dir.VirtualAddress, 0u);
  const auto *exports = At<IMAGE_EXPORT_DIRECTORY>(dir.VirtualAddress);
  // The export directory's own name field, compared with EXPECT_STREQ, so its case matters.
  EXPECT_STREQ(At<char>(exports->Name), "NPPALOMIRFIREFOXPLUGIN.dll");
  EXPECT_EQ(exports->NumberOfFunctions, 3u);

  // Maps each exported name to its ordinal; the name-ordinal table holds indexes relative to Base,
  // so adding Base gives the ordinal GetProcAddress takes, e.g. Base 1 and index 2 give ordinal 3.
  std::map<std::string, DWORD> ordinals;
  const auto *names = At<DWORD>(exports->AddressOfNames);
  const auto *nameOrdinals = At<WORD>(exports->AddressOfNameOrdinals);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i)
    ordinals[At<char>(names[i])] = exports->Base + nameOrdinals[i];
  const std::map<std::string, DWORD> expected = {
      {"NP_GetEntryPoints", 1}, {"NP_Initialize", 2}, {"NP_Shutdown", 3}};
  // Comparing whole maps also fails on any extra or missing name, and with NumberOfFunctions at 3
  // no export can exist by ordinal alone.
  EXPECT_EQ(ordinals, expected);
  // Resolving each export through the loader both by name and by ordinal shows that both lead to
  // the same address.
  for (const auto &[name, ordinal] : expected) {
    FARPROC byName = GetProcAddress(m_module.get(), name.c_str());
    EXPECT_NE(byName, nullptr) << name;
    EXPECT_EQ(byName, GetProcAddress(m_module.get(), MAKEINTRESOURCEA(ordinal)))
        << name;
  }
}

TEST_F(LibraryImageTest, ImportsNoCompilerRuntimeLibrary) {
  const IMAGE_DATA_DIRECTORY &dir = Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
  std::vector<std::string> imported;
  // The import descriptor array ends with a zeroed entry, detected here by its zero Name.
  for (const auto *entry = At<IMAGE_IMPORT_DESCRIPTOR>(dir.VirtualAddress);
       entry->Name != 0; ++entry) {
    std::string name = At<char>(entry->Name);
    // Upper-cases byte by byte through unsigned char, so bytes above 127 never reach toupper as
    // negative values and the checks below ignore case.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return char(::toupper((unsigned char)c)); });
    imported.push_back(name);
  }
  // An empty list would let the runtime check below pass without testing anything.
  EXPECT_FALSE(imported.empty());
  for (const std::string &name : imported) {
    // A substring match also catches versioned file names, e.g. LIBGCC_S_SEH-1.DLL contains
    // LIBGCC.
    for (const char *runtime : {"LIBGCC", "LIBSTDC++", "LIBWINPTHREAD"})
      EXPECT_EQ(name.find(runtime), std::string::npos) << name;
  }
}

// Adds the version resource as the version API reads it from the file on disk, alongside the
// loaded image from the base fixture.
class VersionResourceTest : public LibraryImageTest {
protected:
  void SetUp() override {
    LibraryImageTest::SetUp();
    DWORD ignored = 0;
    const DWORD size =
        GetFileVersionInfoSizeW(nphost::BuiltPluginPath().c_str(), &ignored);
    // A size of zero means the file has no version resource; the buffer is then sized to exactly
    // what GetFileVersionInfoW needs.
    ASSERT_NE(size, 0u);
    m_info.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(nphost::BuiltPluginPath().c_str(), 0, size,
                                    m_info.data()));
  }
  // Returns the string at a StringFileInfo path, or the marker "(absent)" when the key is missing
  // or empty, so a failed comparison prints a readable value instead of dereferencing a null
  // pointer.
  std::wstring Value(const std::wstring &path) {
    void *data = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(m_info.data(), path.c_str(), &data, &length) ||
        length == 0)
      return L"(absent)";
    return static_cast<const wchar_t *>(data);
  }
  std::vector<BYTE> m_info;
};

TEST_F(VersionResourceTest, FixedPartAndTranslation) {
  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT length = 0;
  // The root path yields the fixed-size VS_FIXEDFILEINFO block, and its signature field confirms
  // the block was found where expected.
  ASSERT_TRUE(VerQueryValueW(m_info.data(), L"\\",
                             reinterpret_cast<void **>(&fixed), &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x000A0010u); // 10.16
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);          // .0.0
  EXPECT_EQ(fixed->dwProductVersionMS, 0x000A0010u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
  EXPECT_EQ(fixed->dwFileOS, 0x40004u);
  EXPECT_EQ(fixed->dwFileType, 2u);
  EXPECT_EQ(fixed->dwFileSubtype, 0u);

  WORD *translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(m_info.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void **>(&translation), &length));
  // One language and code-page pair is two WORDs, 4 bytes; a longer value would mean more than one
  // translation.
  ASSERT_EQ(length, 4u);
  // These two words, written in hex one after the other, form the "040904e4" key under which
  // RegistrationStrings reads every string.
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 0x04E4);

  // One version resource, id 1, US English.
  EXPECT_NE(FindResourceExW(m_module.get(), RT_VERSION, MAKEINTRESOURCEW(1),
                            MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)),
            nullptr);
}

TEST_F(VersionResourceTest, RegistrationStrings) {
  const std::pair<const wchar_t *, const wchar_t *> strings[] = {
      {L"CompanyName", L"Palomir Ltd."},
      {L"FileDescription", L"Palomir Plugin"},
      {L"FileExtents", L"*"},
      {L"FileOpenName", L"*"},
      {L"FileVersion", L"10.16.0.0"},
      {L"InternalName", L"npPalomirFirefoxPlugin.dll"},
      {L"MIMEType", L"application/palomir-firefox-plugin_10_16_0_0"},
      {L"OriginalFilename", L"npPalomirFirefoxPlugin.dll"},
      {L"ProductName", L"Palomir Plugin"},
      {L"ProductVersion", L"10.16.0.0"},
  };
  // Each key is read under the same language and code page as the Translation entry; a missing key
  // compares as "(absent)".
  for (const auto &[key, value] : strings)
    EXPECT_EQ(Value(std::wstring(L"\\StringFileInfo\\040904e4\\") + key), value)
        << "key " << testing::PrintToString(std::wstring(key));
}

// Callback for EnumResourceNamesW: records each manifest's numeric id, or 0 for one named by a
// string, and returns TRUE to keep enumerating.
BOOL CALLBACK CollectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
  auto *ids = reinterpret_cast<std::vector<ULONG_PTR> *>(param);
  ids->push_back(IS_INTRESOURCE(name) ? reinterpret_cast<ULONG_PTR>(name) : 0);
  return TRUE;
}

TEST_F(LibraryImageTest, OneManifestAskingOnlyToRunAsInvoker) {
  std::vector<ULONG_PTR> ids;
  EnumResourceNamesW(m_module.get(), RT_MANIFEST, CollectName,
                     reinterpret_cast<LONG_PTR>(&ids));
  // Exactly one manifest, with id 2; a second manifest or a string-named one would change the
  // vector.
  ASSERT_EQ(ids, std::vector<ULONG_PTR>{2});

  HRSRC found = FindResourceW(m_module.get(), MAKEINTRESOURCEW(2), RT_MANIFEST);
  ASSERT_NE(found, nullptr);
  const char *data = static_cast<const char *>(
      LockResource(LoadResource(m_module.get(), found)));
  // The resource data has no terminating NUL, so its length comes from SizeofResource.
  const std::string manifest(data, SizeofResource(m_module.get(), found));

  std::set<std::string> elements;
  // Captures each opening element's name after '<'; closing tags begin with '/' and the XML
  // declaration with '?', so neither matches.
  const std::regex tag("<([A-Za-z][A-Za-z0-9:]*)");
  for (auto it = std::sregex_iterator(manifest.begin(), manifest.end(), tag);
       it != std::sregex_iterator(); ++it)
    elements.insert((*it)[1]);
  const std::set<std::string> expected = {"assembly", "trustInfo", "security",
                                          "requestedPrivileges",
                                          "requestedExecutionLevel"};
  // As a set this ignores order and repeats but fails on any other element, such as a dependency
  // or compatibility section.
  EXPECT_EQ(elements, expected);
  // The two attributes must appear in this order with whitespace between them; the whole manifest
  // is printed on failure.
  EXPECT_TRUE(std::regex_search(
      manifest, std::regex("<requestedExecutionLevel\\s+level=\"asInvoker\"\\s+"
                           "uiAccess=\"false\"\\s*/>")))
      << manifest;
}

} // namespace
