// Plays the browser's side of native messaging: starts the host program as
// Firefox does (directly) or as Chromium does (through cmd.exe), optionally
// inside a job object, and exchanges frames over its standard streams.
#pragma once

#include "common/WinHandles.h"

#include <windows.h>

#include <string>
#include <vector>

namespace hosttest {

struct HostStart {
  std::wstring program;           // the host's full path
  std::vector<std::wstring> args; // as the browser passes them
  // Chromium on Windows: cmd.exe /d /s /c ""PATH" ARGS", the streams
  // redirected to the host through cmd's own.
  bool throughCmd = false;
  // Assigned before the host runs any code (created suspended).
  HANDLE job = nullptr;
};

// The caller arguments each browser passes for the development extensions.
std::vector<std::wstring> ChromiumCaller();
std::vector<std::wstring> FirefoxCaller();

class CHostProcess {
public:
  CHostProcess() = default;
  CHostProcess(const CHostProcess &) = delete;
  CHostProcess &operator=(const CHostProcess &) = delete;
  // Closes the input and waits for the host to end.
  ~CHostProcess();

  bool Start(const HostStart &start, std::string &error);
  // One frame around `payload`.
  bool Send(const std::string &payload);
  // Bytes as they are, frame or not.
  bool SendRaw(const std::string &bytes);
  // One answer frame; false when the output ended first.
  bool Receive(std::string &payload);
  // Send, then Receive; "(no answer)" when none came.
  std::string Ask(const std::string &request);
  // Ends the input, as a browser closing the port.
  void CloseInput();
  // Every byte still on the output until it ends.
  std::string ReadRest();
  // The exit code once the process ended within `milliseconds`; STILL_ACTIVE
  // when it did not.
  DWORD WaitExit(DWORD milliseconds = 60000);
  // What the host wrote to its standard error so far (it logs nothing).
  std::string ErrorText();
  HANDLE Process() const { return m_process.get(); }
  DWORD ProcessId() const { return m_processId; }

private:
  UniqueHandle m_process;
  DWORD m_processId = 0;
  UniqueHandle m_input;  // our end of the host's standard input
  UniqueHandle m_output; // our end of its standard output
  std::wstring m_errorFile;
};

// The answer the host gives: {"id":ID,"envelope":ENVELOPE}, ENVELOPE escaped
// as a JSON string.
std::string AnswerOf(const std::string &idJson, const std::string &envelope);
// The envelope of an empty result with this status's code and message.
std::string EmptyEnvelope(int code);
// A request's JSON: {"id":ID,"origin":"O","method":"M","args":[...]} with
// each text escaped.
std::string RequestOf(const std::string &idJson, const std::string &origin,
                      const std::string &method,
                      const std::vector<std::string> &stringArgs);
// A text as a JSON string literal.
std::string JsonString(const std::string &text);

// The signed host program of this build tree, as Wine names it.
std::wstring BuiltHostPath();

// A wide text as UTF-8.
std::string Utf8(const std::wstring &wide);
// The first 64 KiB of a file; empty when it cannot be read.
std::string ReadFileText(const std::wstring &path);
// Polls every 10 ms until the file exists, for up to `milliseconds`: a
// started program writes it when it runs.
bool WaitForFile(const std::wstring &path, DWORD milliseconds);

} // namespace hosttest
