// Starting a program with CreateProcessW, out of the caller's job where the
// job allows it.
#include "launcher/LaunchProcess.h"

#include "common/WinHandles.h"

#include <windows.h>

#include <vector>

namespace {

// A browser may run its native messaging host in a job that it ends, killing
// everything inside, soon after the port closes; a program started from there
// must outlive it. Only a process inside a job asks to break away: the
// request fails with ERROR_ACCESS_DENIED where the job does not allow it.
bool InJob() {
  BOOL inJob = FALSE;
  return IsProcessInJob(GetCurrentProcess(), nullptr, &inJob) && inJob;
}

bool Create(const std::wstring &programPath, const std::wstring &commandLine,
            DWORD flags, PROCESS_INFORMATION &processInfo) {
  STARTUPINFOW startupInfo = {};
  startupInfo.cb = sizeof(startupInfo);
  // CreateProcessW may write into the command line.
  std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back(L'\0');
  return CreateProcessW(programPath.c_str(), buffer.data(), nullptr, nullptr,
                        FALSE, flags, nullptr, nullptr, &startupInfo,
                        &processInfo) != FALSE;
}

} // namespace

int LaunchProcess(const std::wstring &programPath,
                  const std::wstring &commandLine) {
  PROCESS_INFORMATION processInfo = {};
  bool created = false;
  if (InJob()) {
    created =
        Create(programPath, commandLine,
               NORMAL_PRIORITY_CLASS | CREATE_BREAKAWAY_FROM_JOB, processInfo);
    // Not allowed: started inside the job, to end with it.
    if (!created && GetLastError() != ERROR_ACCESS_DENIED)
      return -1;
  }
  if (!created &&
      !Create(programPath, commandLine, NORMAL_PRIORITY_CLASS, processInfo))
    return -1;
  UniqueHandle thread(processInfo.hThread);
  UniqueHandle process(processInfo.hProcess);
  return 0;
}
