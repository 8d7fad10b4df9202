// The host program's manifests, written by both installers once the host is
// in place: one for Chromium browsers (Chrome and Edge read the same), whose
// allowed_origins are chrome-extension://ID/ for each Chromium ID of the built
// list, and one for Firefox, whose allowed_extensions are the built add-on
// IDs. Each names the installed host by its absolute path, which only the
// install knows. The setup program calls WriteHostManifests; the MSI packages
// run WriteHostManifestsAction as a deferred custom action. The list is the
// one the host itself checks its caller against (nativehost/BuiltCallers.h).
// Built without exceptions and linked with no runtime but the system's, as
// the policy action is: its text lives in a heap block with an owner.
#include "common/UniqueResource.h"
#include "common/WinHandles.h"
#include "nativehost/BuiltCallers.h"

#include <windows.h>
// The installer's headers need windows.h first.
#include <msi.h>
#include <msiquery.h>

namespace {

void FreeHeapBlock(void *block) { HeapFree(GetProcessHeap(), 0, block); }
using HeapBlock = UniqueResource<NullHandleTraits<void *, FreeHeapBlock>>;

// ASCII text in a heap block of a size fixed up front; an append that would
// not fit marks the text failed instead.
struct AsciiText {
  HeapBlock block;
  SIZE_T capacity = 0;
  SIZE_T size = 0;
  bool failed = false;

  char *data() const { return static_cast<char *>(block.get()); }
  void Append(char c) {
    if (size == capacity) {
      failed = true;
      return;
    }
    data()[size++] = c;
  }
  void Append(const char *text) {
    while (*text)
      Append(*text++);
  }
};

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendEscape(AsciiText &text, unsigned unit) {
  text.Append("\\u");
  for (int shift = 12; shift >= 0; shift -= 4)
    text.Append(kHexDigits[(unit >> shift) & 0xF]);
}

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// `value` as a JSON string: every character outside printable ASCII escaped,
// so the file is ASCII and reads the same as UTF-8 in every browser. A lone
// surrogate names no character: the path would reach the browser as another
// one, so it fails the text.
void AppendJsonString(AsciiText &text, const wchar_t *value) {
  text.Append('"');
  for (const wchar_t *c = value; *c; ++c) {
    if (IsHighSurrogate(c[0]) && IsLowSurrogate(c[1])) {
      AppendEscape(text, c[0]);
      AppendEscape(text, *++c);
    } else if (IsHighSurrogate(*c) || IsLowSurrogate(*c)) {
      text.failed = true;
    } else if (*c == L'"' || *c == L'\\') {
      text.Append('\\');
      text.Append(static_cast<char>(*c));
    } else if (*c < 0x20 || *c > 0x7E) {
      AppendEscape(text, *c);
    } else {
      text.Append(static_cast<char>(*c));
    }
  }
  text.Append('"');
}

// The manifest of one kind of browser: the callers of that kind from the
// built list, each as that browser names it.
void AppendManifest(AsciiText &text, const wchar_t *host, bool chromium) {
  text.Append("{\n  \"name\": \"com.palomir.plugin\",\n"
              "  \"description\": \"Palomir Plugin\",\n  \"path\": ");
  AppendJsonString(text, host);
  text.Append(",\n  \"type\": \"stdio\",\n  \"");
  text.Append(chromium ? "allowed_origins" : "allowed_extensions");
  text.Append("\": [");
  const BuiltCallerList callers = BuiltExtensionIds();
  const char *separator = "\n    \"";
  for (SIZE_T i = 0; i < callers.count; ++i) {
    if (IsChromiumExtensionId(callers.entries[i]) != chromium)
      continue;
    text.Append(separator);
    text.Append(chromium ? "chrome-extension://" : "");
    text.Append(callers.entries[i]);
    text.Append(chromium ? "/\"" : "\"");
    separator = ",\n    \"";
  }
  text.Append("\n  ]\n}\n");
}

// Room for the longest text: each path unit escaped in six characters, each
// entry with its scheme and punctuation, and the fixed members.
SIZE_T ManifestCapacity(const wchar_t *host) {
  SIZE_T capacity = 6 * static_cast<SIZE_T>(lstrlenW(host)) + 512;
  const BuiltCallerList callers = BuiltExtensionIds();
  for (SIZE_T i = 0; i < callers.count; ++i)
    capacity += lstrlenA(callers.entries[i]) + 32;
  return capacity;
}

// A drive's root (C:\...) or a server's share (\\server\...): the browsers
// start the host from that path whatever their working folder.
bool IsAbsolute(const wchar_t *path) {
  const bool drive = ((path[0] >= L'A' && path[0] <= L'Z') ||
                      (path[0] >= L'a' && path[0] <= L'z')) &&
                     path[1] == L':' && path[2] == L'\\';
  const bool server =
      path[0] == L'\\' && path[1] == L'\\' && path[2] && path[2] != L'\\';
  return drive || server;
}

DWORD WriteManifest(const wchar_t *host, const wchar_t *file, bool chromium) {
  AsciiText text;
  text.capacity = ManifestCapacity(host);
  text.block.reset(HeapAlloc(GetProcessHeap(), 0, text.capacity));
  if (!text.block)
    return ERROR_NOT_ENOUGH_MEMORY;
  AppendManifest(text, host, chromium);
  if (text.failed)
    return ERROR_NO_UNICODE_TRANSLATION;
  const UniqueFileHandle out(CreateFileW(file, GENERIC_WRITE, 0, nullptr,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                         nullptr));
  DWORD written = 0;
  if (!out || !WriteFile(out.get(), text.data(), static_cast<DWORD>(text.size),
                         &written, nullptr))
    return GetLastError();
  return written == text.size ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

} // namespace

// Writes both manifests, replacing what is there: the Chromium browsers' at
// `chromiumManifest`, Firefox's at `firefoxManifest`, each naming `host`,
// which must be absolute. ERROR_SUCCESS, or the Windows error that stopped it
// (ERROR_BAD_PATHNAME for a path that is not absolute,
// ERROR_NO_UNICODE_TRANSLATION for one that holds a lone surrogate).
extern "C" __declspec(dllexport) DWORD
    __stdcall WriteHostManifests(const wchar_t *host,
                                 const wchar_t *chromiumManifest,
                                 const wchar_t *firefoxManifest) {
  if (!host || !chromiumManifest || !firefoxManifest || !IsAbsolute(host))
    return ERROR_BAD_PATHNAME;
  const DWORD chromium = WriteManifest(host, chromiumManifest, true);
  return chromium != ERROR_SUCCESS
             ? chromium
             : WriteManifest(host, firefoxManifest, false);
}

// The MSI packages' deferred action: CustomActionData is
// "HOST|CHROMIUM-MANIFEST|FIREFOX-MANIFEST" ('|' is in no Windows path). A
// failure fails the install, which Windows Installer then rolls back.
extern "C" __declspec(dllexport) UINT
    __stdcall WriteHostManifestsAction(MSIHANDLE session) {
  wchar_t none[1] = L"";
  DWORD length = 0;
  if (MsiGetPropertyW(session, L"CustomActionData", none, &length) !=
      ERROR_MORE_DATA)
    return ERROR_INSTALL_FAILURE;
  length += 1;
  const HeapBlock block(
      HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, length * sizeof(wchar_t)));
  wchar_t *data = static_cast<wchar_t *>(block.get());
  if (!data || MsiGetPropertyW(session, L"CustomActionData", data, &length) !=
                   ERROR_SUCCESS)
    return ERROR_INSTALL_FAILURE;
  wchar_t *paths[3] = {data, nullptr, nullptr};
  int found = 1;
  for (wchar_t *c = data; *c; ++c) {
    if (*c != L'|')
      continue;
    *c = L'\0';
    if (found == 3)
      return ERROR_INSTALL_FAILURE;
    paths[found++] = c + 1;
  }
  if (found != 3)
    return ERROR_INSTALL_FAILURE;
  return WriteHostManifests(paths[0], paths[1], paths[2]) == ERROR_SUCCESS
             ? ERROR_SUCCESS
             : ERROR_INSTALL_FAILURE;
}
