// Reads the machine policy value. The 64-bit view is asked for so that the
// 32-bit library on 64-bit Windows reads where group policy writes; 32-bit
// Windows ignores the flag.
#include "access/PolicyOrigins.h"

#include "common/WinHandles.h"

#include <windows.h>

namespace {

constexpr wchar_t kPolicyKey[] = L"SOFTWARE\\Policies\\Palomir\\Plugin";
constexpr wchar_t kPolicyValue[] = L"AllowedOrigins";
// A policy longer than this is no list of sites but a mistake or an attack on
// the reader: it is ignored whole.
constexpr DWORD kMaxValueBytes = 64 * 1024;

// The value's UTF-16 units; empty when there is none to read.
std::wstring ReadMultiString(HKEY key) {
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(key, kPolicyValue, nullptr, &type, nullptr, &bytes) !=
          ERROR_SUCCESS ||
      type != REG_MULTI_SZ || bytes == 0 || bytes > kMaxValueBytes)
    return std::wstring();
  std::wstring units((bytes + 1) / sizeof(wchar_t), L'\0');
  DWORD read = static_cast<DWORD>(units.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key, kPolicyValue, nullptr, &type,
                       reinterpret_cast<BYTE *>(&units[0]),
                       &read) != ERROR_SUCCESS ||
      type != REG_MULTI_SZ)
    return std::wstring(); // changed between the two reads: none this time
  units.resize(read / sizeof(wchar_t));
  return units;
}

} // namespace

// A value need not end with its terminators: tools do write such values.
std::vector<std::string> SplitPolicyValue(const std::wstring &units) {
  std::vector<std::string> entries;
  std::string entry;
  bool ascii = true;
  for (std::size_t i = 0; i <= units.size(); ++i) {
    const wchar_t unit = i < units.size() ? units[i] : L'\0';
    if (unit != L'\0') {
      ascii = ascii && unit < 0x80;
      entry.push_back(static_cast<char>(unit));
      continue;
    }
    if (entry.empty())
      break;
    entries.push_back(ascii ? entry : std::string());
    entry.clear();
    ascii = true;
  }
  return entries;
}

std::vector<std::string> ReadPolicyOrigins() {
  UniqueHKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0,
                    KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                    key.put()) != ERROR_SUCCESS)
    return {};
  return SplitPolicyValue(ReadMultiString(key.get()));
}
