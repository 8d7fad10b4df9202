// The registry read with each browser's keys, roots, views and order.
#include "tests/installer/BrowserRegistry.h"

#include "common/WinHandles.h"
#include "host/util/HostText.h"

namespace browsers {
namespace {

// Each key ends in a backslash so that LookupOrder can append kHostName. Firefox, and any value
// not listed, falls through to the Mozilla key after the switch.
const wchar_t *HostsKeyOf(Browser browser) {
  switch (browser) {
  case Browser::Chrome:
    return L"SOFTWARE\\Google\\Chrome\\NativeMessagingHosts\\";
  case Browser::Edge:
    return L"SOFTWARE\\Microsoft\\Edge\\NativeMessagingHosts\\";
  case Browser::Firefox:
    break;
  }
  return L"SOFTWARE\\Mozilla\\NativeMessagingHosts\\";
}

// The key's default value when it is a text (REG_SZ, or REG_EXPAND_SZ, which
// the browsers expand as they read it); false otherwise.
bool ReadDefaultText(const RegistryPlace &place, Registration &found) {
  UniqueHKey key;
  if (RegOpenKeyExW(place.root, place.key.c_str(), 0,
                    KEY_QUERY_VALUE | place.view, key.put()) != ERROR_SUCCESS)
    return false;
  // The first query passes no buffer. It only learns the type and the size in bytes, and a missing
  // default or a value of another type ends the read with false.
  DWORD type = REG_NONE, size = 0;
  if (RegQueryValueExW(key.get(), nullptr, nullptr, &type, nullptr, &size) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return false;
  // The buffer is one wchar_t longer than the reported size, so the text stays terminated even
  // when the stored value lacks its own terminator. For example, a 20-byte value gives an
  // 11-character buffer.
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key.get(), nullptr, nullptr, &type,
                       reinterpret_cast<BYTE *>(&text[0]),
                       &size) != ERROR_SUCCESS)
    return false;
  // Cuts the string at its first null, dropping the stored terminator and the extra slot.
  text.resize(wcsnlen(text.c_str(), text.size()));
  if (type == REG_EXPAND_SZ) {
    wchar_t expanded[32768];
    const DWORD length =
        ExpandEnvironmentStringsW(text.c_str(), expanded, ARRAYSIZE(expanded));
    // ExpandEnvironmentStringsW returns the length it needs, terminator included. Zero means it
    // failed and a count above the buffer size means the buffer was too small; both reject the
    // value.
    if (length == 0 || length > ARRAYSIZE(expanded))
      return false;
    text = expanded;
  }
  found.place = place;
  found.type = type;
  found.manifest = text;
  return true;
}

} // namespace

const char *NameOf(Browser browser) {
  switch (browser) {
  case Browser::Chrome:
    return "Chrome";
  case Browser::Edge:
    return "Edge";
  case Browser::Firefox:
    break;
  }
  return "Firefox";
}

bool IsChromium(Browser browser) { return browser != Browser::Firefox; }

// GetNativeSystemInfo reports the machine's architecture even to a 32-bit process running under
// WOW64. Only AMD64 counts as 64-bit here.
bool WindowsIs64Bit() {
  SYSTEM_INFO system = {};
  GetNativeSystemInfo(&system);
  return system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
}

// Any root other than HKEY_LOCAL_MACHINE prints as HKCU, and view 0 adds no suffix.
std::string RegistryPlace::Describe() const {
  return std::string(root == HKEY_LOCAL_MACHINE ? "HKLM\\" : "HKCU\\") +
         nphost::Utf8ForMessage(key) +
         (view == KEY_WOW64_64KEY   ? ", 64-bit view"
          : view == KEY_WOW64_32KEY ? ", 32-bit view"
                                    : "");
}

std::vector<RegistryPlace> LookupOrder(Browser browser) {
  const std::wstring key = std::wstring(HostsKeyOf(browser)) + kHostName;
  // View 0 asks for no particular registry view.
  if (!WindowsIs64Bit())
    return {{HKEY_CURRENT_USER, 0, key}, {HKEY_LOCAL_MACHINE, 0, key}};
  if (browser == Browser::Firefox)
    return {{HKEY_CURRENT_USER, KEY_WOW64_64KEY, key},
            {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, key},
            {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, key}};
  return {{HKEY_CURRENT_USER, KEY_WOW64_32KEY, key},
          {HKEY_CURRENT_USER, KEY_WOW64_64KEY, key},
          {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, key},
          {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, key}};
}

std::vector<Registration> RegistrationsOf(Browser browser) {
  std::vector<Registration> found;
  // Places with no key, or with a default that is not text, are skipped. The vector keeps
  // LookupOrder's order, so its front is the entry the browser takes.
  for (const RegistryPlace &place : LookupOrder(browser)) {
    Registration registration;
    if (ReadDefaultText(place, registration))
      found.push_back(registration);
  }
  return found;
}

} // namespace browsers
