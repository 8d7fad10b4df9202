// The path rule of ExecuteProcess: no other host, no device, no interpreter.
#include "launcher/ProgramPath.h"

#include <windows.h>

#include <vector>

namespace {

// The longest path the system can open (a counted string of 16-bit units);
// anything longer would be cut, and a cut path names another file.
constexpr std::size_t kLongestPath = 32767;

// The prefix that hands the rest of a path to the system without rewriting.
constexpr wchar_t kVerbatimPrefix[] = L"\\\\?\\";
constexpr std::size_t kVerbatimPrefixLength = 4;

bool IsSeparator(wchar_t unit) { return unit == L'\\' || unit == L'/'; }

bool IsAsciiLetter(wchar_t unit) {
  return (unit >= L'A' && unit <= L'Z') || (unit >= L'a' && unit <= L'z');
}

bool StartsWithVerbatimPrefix(const std::wstring &path) {
  return path.compare(0, kVerbatimPrefixLength, kVerbatimPrefix) == 0;
}

// "X:\" followed by a rest with no colon (a colon after the drive names an
// alternate data stream, "x.bat::$DATA"), no forward slash (the verbatim form
// passes it on unconverted) and no '?' (the NT prefix "\??\", wildcards).
bool IsDriveLetterPath(const std::wstring &path, std::size_t from) {
  if (path.size() < from + 3 || !IsAsciiLetter(path[from]) ||
      path[from + 1] != L':' || path[from + 2] != L'\\')
    return false;
  return path.find_first_of(L":/?", from + 3) == std::wstring::npos;
}

// A "." or ".." component: the verbatim form hands it to the file system
// as a name, where Windows and Wine treat it differently.
bool HasDotComponent(const std::wstring &path, std::size_t from) {
  std::size_t start = from;
  while (start <= path.size()) {
    std::size_t end = path.find(L'\\', start);
    if (end == std::wstring::npos)
      end = path.size();
    const std::wstring component = path.substr(start, end - start);
    if (component == L"." || component == L"..")
      return true;
    start = end + 1;
  }
  return false;
}

// A drive-letter path, plain or verbatim. Everything else that starts with
// two separators names a server or a device; the "\??\" spelling, which the
// system passes to its own namespace unchanged, fails the '?' test.
bool IsLocalDriveText(const std::wstring &path) {
  if (path.empty() || path.size() > kLongestPath ||
      path.find(L'\0') != std::wstring::npos)
    return false;
  if (StartsWithVerbatimPrefix(path))
    return IsDriveLetterPath(path, kVerbatimPrefixLength) &&
           !HasDotComponent(path, kVerbatimPrefixLength);
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]))
    return false;
  return path.find(L'?') == std::wstring::npos;
}

bool EndsWithAsciiFolded(const std::wstring &text, std::size_t end,
                         const wchar_t *lowerSuffix, std::size_t length) {
  if (end < length)
    return false;
  for (std::size_t i = 0; i < length; ++i) {
    wchar_t unit = text[end - length + i];
    if (unit >= L'A' && unit <= L'Z')
      unit = static_cast<wchar_t>(unit + 32);
    if (unit != lowerSuffix[i])
      return false;
  }
  return true;
}

} // namespace

bool IsLocalDrivePath(const std::wstring &given, const std::wstring &full) {
  // The page's text is judged as well as its full form: a relative path is
  // judged where it leads, and "\??\UNC\..." reaches a server although its
  // full form looks local.
  if (!IsLocalDriveText(given) || !IsLocalDriveText(full))
    return false;
  return IsDriveLetterPath(
      full, StartsWithVerbatimPrefix(full) ? kVerbatimPrefixLength : 0);
}

bool NamesBatchFile(const std::wstring &path) {
  std::size_t end = path.size();
  while (end > 0 && (path[end - 1] == L'.' || path[end - 1] == L' '))
    --end;
  return EndsWithAsciiFolded(path, end, L".bat", 4) ||
         EndsWithAsciiFolded(path, end, L".cmd", 4);
}

std::wstring FullPathOf(const std::wstring &given) {
  if (given.empty() || given.size() > kLongestPath ||
      given.find(L'\0') != std::wstring::npos)
    return std::wstring();
  const DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (size == 0 || size > kLongestPath + 1)
    return std::wstring();
  std::vector<wchar_t> buffer(size);
  const DWORD length =
      GetFullPathNameW(given.c_str(), size, buffer.data(), nullptr);
  // A length that no longer fits (the current directory changed in between)
  // is refused, never cut.
  if (length == 0 || length >= size)
    return std::wstring();
  return std::wstring(buffer.data(), length);
}

std::wstring ProgramPathToStart(const std::wstring &given) {
  std::wstring full = FullPathOf(given);
  if (full.empty() || !IsLocalDrivePath(given, full) || NamesBatchFile(full))
    return std::wstring();
  return full;
}
