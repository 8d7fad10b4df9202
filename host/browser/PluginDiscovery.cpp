/*
 * Searches the registry for the installed plug-in library that declares a MIME type, without
 * loading any candidate. The MozillaPlugins key is opened under HKCU and then HKLM, in this
 * program's registry view. For each subkey, the Path value must name an existing file built for
 * this browser's machine, and that file's version resource must list the type in its MIMEType
 * string. The first candidate that passes every check is returned, and each refusal adds one line
 * to the error text.
 */
#include "host/browser/PluginDiscovery.h"

#include "common/WinHandles.h"
#include "host/browser/BrowserHost.h"
#include "host/browser/ImageMachine.h"
#include "host/util/HostText.h"

#include <windows.h>

#include <vector>

namespace {

constexpr wchar_t kPluginsKey[] = L"SOFTWARE\\MozillaPlugins";
// On 64-bit Windows HKLM\SOFTWARE has a view for each kind of program, and a
// browser reads its own: a 32-bit one the 32-bit view (Wow6432Node), a 64-bit
// one the 64-bit view. HKCU\SOFTWARE is one for both. 32-bit Windows ignores
// the flag.
constexpr REGSAM kOwnView =
    sizeof(void *) == 8 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;

struct Root {
  HKEY key;
  const char *name;
};

// Any status other than the end of the list skips that index, and enumeration moves on to the next
// one.
std::vector<std::wstring> SubkeyNames(HKEY key) {
  std::vector<std::wstring> names;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256]; // registry key names are at most 255 characters
    // On entry this counts characters including the terminator; on success it holds the name's
    // length without it.
    DWORD length = 256;
    const LONG status = ::RegEnumKeyExW(key, index, name, &length, nullptr,
                                        nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS)
      break;
    if (status == ERROR_SUCCESS)
      names.emplace_back(name, length);
  }
  return names;
}

// The first call asks only for the size in bytes, terminator included. Fewer bytes than one
// character means an empty or absent value. Only REG_SZ values are accepted.
std::wstring PathValue(HKEY key, const std::wstring &subkey) {
  DWORD bytes = 0;
  if (::RegGetValueW(key, subkey.c_str(), L"Path", RRF_RT_REG_SZ, nullptr,
                     nullptr, &bytes) != ERROR_SUCCESS ||
      bytes < sizeof(wchar_t))
    return {};
  std::wstring path(bytes / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(key, subkey.c_str(), L"Path", RRF_RT_REG_SZ, nullptr,
                     path.data(), &bytes) != ERROR_SUCCESS)
    return {};
  // Trimmed at the first terminator: for example, 18 bytes give 9 characters, and a path of 8
  // characters plus its terminator keeps 8. If the value grew between the two calls, the second
  // call fails and the result is empty.
  path.resize(path.find(L'\0'));
  return path;
}

bool IsFile(const std::wstring &path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace

std::wstring FindPluginByMimeType(const std::string &mimeType,
                                  std::string &error) {
  error.clear();
  for (const Root &root :
       {Root{HKEY_CURRENT_USER, "HKCU"}, Root{HKEY_LOCAL_MACHINE, "HKLM"}}) {
    UniqueHKey plugins;
    // A missing key under one root is noted, and the other root is still searched.
    if (::RegOpenKeyExW(root.key, kPluginsKey, 0, KEY_READ | kOwnView,
                        plugins.put()) != ERROR_SUCCESS) {
      error +=
          std::string(root.name) + "\\SOFTWARE\\MozillaPlugins: no such key\n";
      continue;
    }
    for (const std::wstring &name : SubkeyNames(plugins.get())) {
      const std::string where = std::string(root.name) +
                                "\\SOFTWARE\\MozillaPlugins\\" +
                                nphost::Utf8ForMessage(name);
      const std::wstring path = PathValue(plugins.get(), name);
      if (path.empty()) {
        error += where + ": no Path value\n";
        continue;
      }
      if (!IsFile(path)) {
        error += where +
                 ": Path names no file: " + nphost::Utf8ForMessage(path) + "\n";
        continue;
      }
      const std::string otherMachine = nphost::OtherMachineReason(path);
      if (!otherMachine.empty()) {
        error += where + ": " + nphost::Utf8ForMessage(path) + " " +
                 otherMachine + "\n";
        continue;
      }
      // A library with no readable MIMEType string gives an empty string, which never matches.
      const std::string declared =
          nphost::Utf8ForMessage(nphost::VersionString(path, L"MIMEType"));
      if (nphost::DeclaresMimeType(declared, mimeType))
        return path;
      error += where + ": " + nphost::Utf8ForMessage(path) + " declares \"" +
               declared + "\"\n";
    }
  }
  // Reached only when no candidate matched. This final line comes after the per-candidate reasons.
  error += "no installed plug-in declares " + mimeType;
  return {};
}
