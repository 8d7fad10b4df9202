// The host's door: frames in, one answer frame for each, until the input
// closes. Shared by the program (NativeHostMain.cpp) and by the test library
// that the test browser drives in process.
#pragma once

#include <windows.h>

#include <cstddef>

// How a session ended: the program's exit code.
enum HostExit {
  kHostInputClosed = 0,   // the input closed, between frames or inside one
  kHostCallerRefused = 1, // not started by an extension of the built list
  kHostOutputFailed = 2,  // an answer could not be written: the browser left
};

// Checks the caller's arguments (CallerCheck.h), then answers every frame of
// `input` on `output` in order, one at a time. A refused caller gets no
// answer at all. Raises nothing.
int RunHost(HANDLE input, HANDLE output, const wchar_t *const *args,
            std::size_t count) noexcept;

// Answers frames until the input closes, with no caller check.
int ServeFrames(HANDLE input, HANDLE output) noexcept;
