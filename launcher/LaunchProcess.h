// Starting the checked program without waiting for it.
#pragma once

#include <string>

// Starts exactly the file programPath names (never one the system would find
// by parsing the command line) with commandLine as its command line, in the
// caller's environment and current directory. A caller inside a job object
// starts it outside the job (CREATE_BREAKAWAY_FROM_JOB), so that it outlives
// the job, where the job allows that, and inside it where not. Returns 0 when
// it was started and -1 when not; its process and thread handles are closed
// at once.
int LaunchProcess(const std::wstring &programPath,
                  const std::wstring &commandLine);
