// The shared helpers of RunSupport.h.
#include "host/runs/RunSupport.h"

#include "common/WinHandles.h"
#include "host/accounting/Interception.h"
#include "host/accounting/PlatformLedger.h"
#include "host/util/HostText.h"
#include "host/util/Measure.h"

#include <objbase.h>

#include <cstdio>

namespace nphost {

// Flushes after every line so each line reaches a console or pipe at once, even when the process
// ends on the next call.
void Print(const std::string &line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::wstring Widen(const std::string &utf8) {
  if (utf8.empty())
    return std::wstring();
  // Two passes: the first call, with a null buffer, returns how many UTF-16 units are needed, and
  // the second fills a string of exactly that size. Empty input returns before this, since a
  // zero-length source makes MultiByteToWideChar fail. Without MB_ERR_INVALID_CHARS, bad UTF-8
  // becomes U+FFFD rather than an error.
  const int length = MultiByteToWideChar(
      CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                      &wide[0], length);
  return wide;
}

bool ScratchCopies::Make(const std::wstring &prefix, std::string &error) {
  wchar_t temp[MAX_PATH];
  const DWORD length = GetTempPathW(MAX_PATH, temp);
  // GetTempPathW returns the required size instead of the copied length when the buffer is too
  // small, so a result of MAX_PATH or more means the path did not fit.
  if (length == 0 || length >= MAX_PATH) {
    error = "no temporary folder";
    return false;
  }
  // The temporary path already ends in a backslash. The process id keeps simultaneous runs apart,
  // and an existing folder of the same name is reused.
  m_dir = std::wstring(temp, length) + prefix +
          std::to_wstring(GetCurrentProcessId());
  if (!CreateDirectoryW(m_dir.c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    error = "cannot create " + Utf8ForMessage(m_dir);
    return false;
  }
  return true;
}

std::wstring ScratchCopies::Copy(const std::wstring &from,
                                 const std::wstring &name, std::string &error) {
  const std::wstring to = m_dir + L"\\" + name;
  // FALSE lets an existing file of that name be overwritten. Only successful copies are recorded
  // for Remove, and on failure the empty path is returned with error set.
  if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) {
    error = "cannot copy " + Utf8ForMessage(from);
    return std::wstring();
  }
  m_copies.push_back(to);
  return to;
}

// Builds the path only; it does not check that the file exists.
std::wstring ScratchCopies::PathOf(const std::wstring &name) const {
  return m_dir + L"\\" + name;
}

bool ScratchCopies::Remove() {
  bool removed = true;
  for (const std::wstring &path : m_copies)
    removed = DeleteFileW(path.c_str()) && removed;
  // Whatever else the run left there (records of started programs).
  WIN32_FIND_DATAW found;
  const std::wstring pattern = m_dir + L"\\*";
  const UniqueFindHandle search(FindFirstFileW(pattern.c_str(), &found));
  if (search) {
    do {
      // Files left by the sweep do not affect the result, and subdirectories are never removed, so
      // any subdirectory makes RemoveDirectoryW and Remove fail.
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        DeleteFileW((m_dir + L"\\" + found.cFileName).c_str());
    } while (FindNextFileW(search.get(), &found));
  }
  return RemoveDirectoryW(m_dir.c_str()) && removed;
}

bool NoHandleHeld(const std::wstring &path) {
  // Share mode 0 with DELETE access makes the open fail with a sharing violation while any other
  // handle is open on the file. A missing file also gives false.
  UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ | DELETE, 0,
                                    nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  return static_cast<bool>(file);
}

bool WaitFor(const std::function<bool()> &ready, double seconds) {
  const double deadline = Now() + seconds;
  for (;;) {
    // The condition is tested once before the deadline is checked, so even a seconds value of 0
    // makes one test. With 0.02 seconds, it is tested about five times, 5 ms apart.
    if (ready())
      return true;
    if (Now() > deadline)
      return false;
    Sleep(5);
  }
}

bool Exists(const std::wstring &path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadWholeFile(const std::wstring &path) {
  UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file)
    return std::string();
  // Only one read of at most 65536 bytes is made, so longer files come back cut short. A missing
  // file or a failed read gives the same empty string as an empty file.
  std::string text(65536, '\0');
  DWORD read = 0;
  if (!ReadFile(file.get(), &text[0], static_cast<DWORD>(text.size()), &read,
                nullptr))
    read = 0;
  text.resize(read);
  return text;
}

HRESULT ComProbe() {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_OK and S_FALSE both need a matching CoUninitialize. A failure such as RPC_E_CHANGED_MODE is
  // returned with nothing to undo.
  if (SUCCEEDED(hr))
    CoUninitialize();
  return hr;
}

long SettleExceptionHandling(PluginLibrary &library) {
  const uint64_t mark = platform::Mark();
  bool raised = false;
  {
    PluginInstance instance(library);
    if (instance.New() != NPERR_NO_ERROR || !instance.ScriptableObject())
      return -1;
    ResetCalls();
    FailCalls("malloc", 1);
    const CallResult call =
        instance.InvokeStrings("ExecuteProcess", {"settle", "settle"});
    raised = FailureInjected() && !call.succeeded &&
             call.exception == "Unknown method";
    ResetCalls();
  }
  // The instance's own blocks are gone with it: what is left is the runtime's.
  const long kept = platform::Disown(Resource::HeapBlock, mark);
  return raised ? kept : -1;
}

long SettleExceptionHandling(DoorLibrary &door, const std::string &frame) {
  const uint64_t mark = platform::Mark();
  ResetCalls();
  FailCalls("malloc", 1);
  std::string output;
  // Unlike the plugin overload, the answer written to output is not examined; only whether the
  // failure was injected decides between Disown's count and -1.
  door.Serve(frame, output, DevelopmentCaller());
  const bool raised = FailureInjected();
  ResetCalls();
  const long kept = platform::Disown(Resource::HeapBlock, mark);
  return raised ? kept : -1;
}

bool IsMachineIdText(const std::string &text) {
  if (text.size() != 86 && text.size() != 27)
    return false;
  for (const char c : text)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
          c == '/'))
      return false;
  return true;
}

bool IsMachineIdFailureText(const std::string &text) {
  const char *exact[] = {"Processor serial number wasn't found",
                         "Machine ID general error."};
  for (const char *known : exact)
    if (text == known)
      return true;
  const char *withCode[] = {
      "Error while initializing WMI. Error Code: 0x",
      "Error while getting processor serial number. Error Code: 0x",
      "Unable to hash Machine ID. Error Code: 0x"};
  for (const std::string prefix : withCode) {
    if (text.compare(0, prefix.size(), prefix) != 0)
      continue;
    const std::string code = text.substr(prefix.size());
    // The code after "0x" must be 1 to 8 lowercase hex digits with no leading zero, unless it is
    // exactly "0". So "0x1f" passes, while "0x01f" and "0x1F" fail. The first prefix that matches
    // decides the result.
    return !code.empty() && code.size() <= 8 &&
           code.find_first_not_of("0123456789abcdef") == std::string::npos &&
           (code == "0" || code[0] != '0');
  }
  return false;
}

namespace {
constexpr wchar_t kPolicyKey[] = L"SOFTWARE\\Policies\\Palomir\\Plugin";
constexpr wchar_t kPolicyParent[] = L"SOFTWARE\\Policies\\Palomir";
} // namespace

bool WriteOriginPolicy(HKEY hive, const std::vector<std::wstring> &entries,
                       DWORD type) {
  std::wstring data;
  for (const std::wstring &entry : entries)
    data += entry + L'\0';
  data += L'\0';
  UniqueHKey key;
  return RegCreateKeyExW(hive, kPolicyKey, 0, nullptr, 0,
                         KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, key.put(),
                         nullptr) == ERROR_SUCCESS &&
         RegSetValueExW(key.get(), L"AllowedOrigins", 0, type,
                        reinterpret_cast<const BYTE *>(data.data()),
                        static_cast<DWORD>(data.size() * sizeof(wchar_t))) ==
             ERROR_SUCCESS;
}

bool RemoveOriginPolicy(HKEY hive) {
  // The child key is deleted before its parent, because a key with subkeys cannot be deleted. The
  // parent is attempted only if the child went, and it fails if it holds other subkeys.
  return RegDeleteKeyExW(hive, kPolicyKey, KEY_WOW64_64KEY, 0) ==
             ERROR_SUCCESS &&
         RegDeleteKeyExW(hive, kPolicyParent, KEY_WOW64_64KEY, 0) ==
             ERROR_SUCCESS;
}

bool IsOriginCheckKind(const std::string &kind) {
  for (const char *checkKind :
       {"malloc", "calloc", "realloc", "_strdup", "free", "MultiByteToWideChar",
        "WideCharToMultiByte", "RegOpenKeyExW", "RegQueryValueExW",
        "RegCloseKey"})
    if (kind == checkKind)
      return true;
  // Any kind beginning with "NPN_" also counts.
  return kind.compare(0, 4, "NPN_") == 0;
}

std::string WorkReached() {
  std::string reached;
  for (const std::string &kind : FailableKinds()) {
    const long calls = CallCount(kind);
    if (!IsOriginCheckKind(kind) && calls > 0)
      reached +=
          (reached.empty() ? "" : " ") + kind + " x" + std::to_string(calls);
  }
  return reached;
}

} // namespace nphost
