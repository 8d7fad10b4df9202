// Pipes, a suspended start and a job: the browser's side of the host.
#include "tests/nativehost/HostProcess.h"

#include <cstdint>
#include <cstdio>

namespace hosttest {
namespace {

// Embedded quotes are not escaped; Start quotes the program always and an argument only when it
// holds a space.
std::wstring Quoted(const std::wstring &text) { return L"\"" + text + L"\""; }

// WriteFile may write fewer bytes than asked, so this loops on the rest; a write of zero bytes
// counts as failure rather than looping forever.
bool WriteAll(HANDLE handle, const char *data, DWORD size) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, data, size, &written, nullptr) || written == 0)
      return false;
    data += written;
    size -= written;
  }
  return true;
}

// A read of zero bytes means the pipe ended, so a stream that stops partway through the requested
// size fails rather than returning part of it.
bool ReadAll(HANDLE handle, char *data, DWORD size) {
  while (size > 0) {
    DWORD read = 0;
    if (!ReadFile(handle, data, size, &read, nullptr) || read == 0)
      return false;
    data += read;
    size -= read;
  }
  return true;
}

// With a unique number of 0, GetTempFileNameW creates an empty file whose name starts with nmh;
// Start then reopens it with CREATE_ALWAYS.
std::wstring TempFile() {
  wchar_t dir[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, dir);
  wchar_t name[MAX_PATH + 1] = {};
  GetTempFileNameW(dir, L"nmh", 0, name);
  return name;
}

// Creates the process suspended. Under load, Wine's 64-bit prefix now and
// then fails a start with ERROR_INTERNAL_ERROR: the new process ended in
// Wine's own start-up, before any of its code ran, so another try starts
// nothing twice. Any other failure is the test's to report.
bool CreateWithRetries(const wchar_t *application, std::vector<wchar_t> &line,
                       const std::wstring &directory, STARTUPINFOW &startup,
                       PROCESS_INFORMATION &process) {
  // There are at most five attempts, 0 through 4, and only ERROR_INTERNAL_ERROR is retried. Handle
  // inheritance must be TRUE so the pipe ends and the error file reach the child.
  for (int attempt = 0;; ++attempt) {
    if (CreateProcessW(application, line.data(), nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr,
                       directory.empty() ? nullptr : directory.c_str(),
                       &startup, &process))
      return true;
    if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 4)
      return false;
  }
}

} // namespace

std::vector<std::wstring> ChromiumCaller() {
  return {L"chrome-extension://pdkflckjknakbpcbfegelioffgmblbig/",
          L"--parent-window=0"};
}

std::vector<std::wstring> FirefoxCaller() {
  return {L"C:\\Program Files\\Palomir\\com.palomir.plugin.json",
          L"extension@palomir.test"};
}

// Beside the running program, as the build puts every program there.
std::wstring BuiltHostPath() {
  // Only the directory, up to the last separator, is kept: C:\build\tests.exe gives
  // C:\build\PalomirNativeHost.exe. With no separator, npos + 1 wraps to 0 and the bare name is
  // returned.
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring path(self, length);
  return path.substr(0, path.find_last_of(L"\\/") + 1) +
         L"PalomirNativeHost.exe";
}

CHostProcess::~CHostProcess() {
  // The input is closed first so the host sees its input end and can exit before the wait.
  CloseInput();
  if (m_process)
    WaitExit();
  if (!m_errorFile.empty())
    DeleteFileW(m_errorFile.c_str());
}

bool CHostProcess::Start(const HostStart &start, std::string &error) {
  // Both pipes are created inheritable; our own ends lose inheritance just below, or the child
  // would hold the write end of its own input and never see it end.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE childInput = nullptr, childOutput = nullptr;
  HANDLE ourInput = nullptr, ourOutput = nullptr;
  if (!CreatePipe(&childInput, &ourInput, &inherit, 0) ||
      !CreatePipe(&ourOutput, &childOutput, &inherit, 0)) {
    error = "CreatePipe failed";
    return false;
  }
  // These wrappers close the child's ends when Start returns, leaving the child as their only
  // holder, so our reads see the output end once the child exits.
  UniqueHandle childIn(childInput), childOut(childOutput);
  m_input.reset(ourInput);
  m_output.reset(ourOutput);
  SetHandleInformation(ourInput, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(ourOutput, HANDLE_FLAG_INHERIT, 0);
  m_errorFile = TempFile();
  // Standard error goes to the temporary file; the read sharing lets ErrorText open it while the
  // child still writes.
  UniqueFileHandle childError(CreateFileW(
      m_errorFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
      &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));

  std::wstring line = Quoted(start.program);
  for (const std::wstring &arg : start.args)
    line += L" " + (arg.find(L' ') != std::wstring::npos ? Quoted(arg) : arg);
  std::wstring application;
  if (start.throughCmd) {
    wchar_t system[MAX_PATH + 1] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    application = std::wstring(system) + L"\\cmd.exe";
    // /d skips cmd's AutoRun commands; /s makes cmd strip only the outer pair of quotes, so the
    // inner quoted program path stays intact.
    line = L"cmd.exe /d /s /c \"" + line + L"\"";
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childIn.get();
  startup.hStdOutput = childOut.get();
  startup.hStdError = childError.get();
  PROCESS_INFORMATION process = {};
  m_commandLine = line;
  // CreateProcessW may write into its command line, so it gets a writable, NUL-terminated copy.
  std::vector<wchar_t> buffer(line.begin(), line.end());
  buffer.push_back(L'\0');
  if (!CreateWithRetries(start.throughCmd ? application.c_str() : nullptr,
                         buffer, start.directory, startup, process)) {
    error = "CreateProcessW failed: " + std::to_string(GetLastError());
    return false;
  }
  m_process.reset(process.hProcess);
  m_processId = process.dwProcessId;
  UniqueHandle thread(process.hThread);
  if (start.job != nullptr &&
      !AssignProcessToJobObject(start.job, process.hProcess)) {
    error =
        "AssignProcessToJobObject failed: " + std::to_string(GetLastError());
    // The process is still suspended, so none of its code has run; m_process still holds it, and
    // the destructor waits for its end.
    TerminateProcess(process.hProcess, 1);
    return false;
  }
  // The thread resumes only after the job is assigned, so the host's code never runs outside the
  // job.
  ResumeThread(process.hThread);
  return true;
}

bool CHostProcess::SendRaw(const std::string &bytes) {
  return WriteAll(m_input.get(), bytes.data(),
                  static_cast<DWORD>(bytes.size()));
}

// A frame is a 4-byte length in this machine's byte order followed by the payload; a 26-byte
// payload is preceded by 1A 00 00 00.
bool CHostProcess::Send(const std::string &payload) {
  const uint32_t length = static_cast<uint32_t>(payload.size());
  std::string frame(reinterpret_cast<const char *>(&length), sizeof length);
  return SendRaw(frame + payload);
}

bool CHostProcess::Receive(std::string &payload) {
  uint32_t length = 0;
  if (!ReadAll(m_output.get(), reinterpret_cast<char *>(&length),
               sizeof length))
    return false;
  payload.assign(length, '\0');
  // A zero-length frame succeeds with an empty payload; an output that ends inside the payload
  // fails.
  return length == 0 || ReadAll(m_output.get(), &payload[0], length);
}

std::string CHostProcess::Ask(const std::string &request) {
  std::string answer;
  if (!Send(request) || !Receive(answer))
    return "(no answer)";
  return answer;
}

void CHostProcess::CloseInput() { m_input.reset(); }

// This blocks until every holder of the output's write end has closed it, which in practice means
// the child has exited, so it is called after CloseInput.
std::string CHostProcess::ReadRest() {
  std::string rest;
  char piece[4096];
  DWORD read = 0;
  while (ReadFile(m_output.get(), piece, sizeof piece, &read, nullptr) &&
         read > 0)
    rest.append(piece, read);
  return rest;
}

DWORD CHostProcess::WaitExit(DWORD milliseconds) {
  if (WaitForSingleObject(m_process.get(), milliseconds) != WAIT_OBJECT_0)
    return STILL_ACTIVE;
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(m_process.get(), &code);
  return code;
}

std::string CHostProcess::ErrorText() {
  // Sharing write and delete lets this open the file while the child still holds it; only what one
  // read of up to 64 KiB returns is kept.
  UniqueFileHandle file(
      CreateFileW(m_errorFile.c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, 0, nullptr));
  std::string text(65536, '\0');
  DWORD read = 0;
  if (!file || !ReadFile(file.get(), &text[0], 65536, &read, nullptr))
    return "(unreadable)";
  text.resize(read);
  return text;
}

std::string Utf8(const std::wstring &wide) {
  // One UTF-16 unit never needs more than three UTF-8 bytes (a surrogate pair takes two units for
  // four bytes), so the buffer is always large enough; a failed conversion gives an empty string.
  std::string out(wide.size() * 3 + 1, '\0');
  const int n = WideCharToMultiByte(
      CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), &out[0],
      static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(n > 0 ? n : 0);
  return out;
}

std::string ReadFileText(const std::wstring &path) {
  UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file)
    return std::string();
  std::string text(65536, '\0');
  DWORD read = 0;
  ReadFile(file.get(), &text[0], 65536, &read, nullptr);
  text.resize(read);
  return text;
}

bool WaitForFile(const std::wstring &path, DWORD milliseconds) {
  // Only the sleeps are counted, so the real wait can run longer than `milliseconds`.
  for (DWORD waited = 0; waited < milliseconds; waited += 10) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
      return true;
    Sleep(10);
  }
  return false;
}

std::string JsonString(const std::string &text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string AnswerOf(const std::string &idJson, const std::string &envelope) {
  // idJson goes in unescaped and must already be JSON (1 or "c"); only the envelope is escaped:
  // AnswerOf("1", "{}") gives {"id":1,"envelope":"{}"}.
  return "{\"id\":" + idJson + ",\"envelope\":" + JsonString(envelope) + "}";
}

std::string EmptyEnvelope(int code) {
  const char *message = code == 9002   ? "Missing Parameters on method"
                        : code == 9003 ? "Method not implemented"
                        : code == 9004 ? "API Limit Reached"
                        : code == 1510 ? "Insufficient Permissions for action"
                                       : "unknown error";
  // Any code other than these four gets the message unknown error.
  return "{\"result\": \"\", \"status\": " + std::to_string(code) +
         ", \"description\": \"" + message + "\"}";
}

std::string RequestOf(const std::string &idJson, const std::string &origin,
                      const std::string &method,
                      const std::vector<std::string> &stringArgs) {
  std::string args;
  for (const std::string &arg : stringArgs)
    args += (args.empty() ? "" : ",") + JsonString(arg);
  // Members follow one another with no spaces: RequestOf("1", "o", "m", {"a", "b"}) gives
  // {"id":1,"origin":"o","method":"m","args":["a","b"]}.
  return "{\"id\":" + idJson + ",\"origin\":" + JsonString(origin) +
         ",\"method\":" + JsonString(method) + ",\"args\":[" + args + "]}";
}

} // namespace hosttest
