// Where today's browsers look up a native messaging host on Windows, and in
// what order, read here as each browser reads it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace browsers {

enum class Browser { Chrome, Edge, Firefox };
constexpr Browser kBrowsers[] = {Browser::Chrome, Browser::Edge,
                                 Browser::Firefox};
const char *NameOf(Browser browser);
// Chrome and Edge read the Chromium manifest; Firefox its own.
bool IsChromium(Browser browser);

// The host's name, as the manifests and the registry keys spell it.
constexpr wchar_t kHostName[] = L"com.palomir.plugin";

// True on 64-bit Windows, where HKLM\SOFTWARE has a 32-bit and a 64-bit
// view; 32-bit Windows has one.
bool WindowsIs64Bit();

// One key a browser reads: a root, a registry view and the key's path.
struct RegistryPlace {
  HKEY root = nullptr;
  REGSAM view = 0; // KEY_WOW64_32KEY, KEY_WOW64_64KEY, or 0 for the only one
  std::wstring key;
  // "HKLM\SOFTWARE\...\com.palomir.plugin, 64-bit view"
  std::string Describe() const;
};

// The places `browser` reads, in its order: Chrome and Edge read HKCU before
// HKLM, each in the 32-bit view first; Firefox reads HKCU, then HKLM's 32-bit
// view, then its 64-bit view. On 32-bit Windows each root has one view.
std::vector<RegistryPlace> LookupOrder(Browser browser);

// A place that holds the host's key, and the manifest its default value names.
struct Registration {
  RegistryPlace place;
  DWORD type = REG_NONE;
  std::wstring manifest;
};

// Every place of LookupOrder whose key has a text as its default value, in
// that order. The browser takes the first and looks no further, even when
// the manifest it names is gone: a stale entry hides every later one.
std::vector<Registration> RegistrationsOf(Browser browser);

} // namespace browsers
