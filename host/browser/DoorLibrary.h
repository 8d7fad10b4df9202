// The host program's door, built as a test library that exports the serving
// function the program runs (tests/nativehost/DoorLibrary.cpp): loaded with
// its imports routed through the test browser as a plug-in's are
// (Interception.h), so that the long runs can fail its platform calls and
// account what it holds, and served frames in process through files that
// stand for its standard streams.
#pragma once

#include "common/WinHandles.h"

#include <memory>
#include <string>
#include <vector>

namespace nphost {

class DoorLibrary {
public:
  // Null with the reason in `error` when it does not load, or exports no
  // serving function.
  static std::unique_ptr<DoorLibrary> Load(const std::wstring &path,
                                           std::string &error);
  ~DoorLibrary();
  DoorLibrary(const DoorLibrary &) = delete;
  DoorLibrary &operator=(const DoorLibrary &) = delete;

  // The door serves `input` as its standard input, started with `caller` as
  // its arguments; `output` receives what it wrote. Returns its exit code
  // (nativehost/HostSession.h); -1 when the files could not be made.
  int Serve(const std::string &input, std::string &output,
            const std::vector<std::wstring> &caller);

private:
  DoorLibrary() = default;
  using ServeFunction = int (*)(HANDLE, HANDLE, const wchar_t *const *,
                                std::size_t);
  UniqueModule m_module;
  ServeFunction m_serve = nullptr;
  std::wstring m_inputPath, m_outputPath;
};

// The caller arguments Firefox passes for the development add-on.
std::vector<std::wstring> DevelopmentCaller();
// A frame around `payload`: its length in native byte order, then the bytes.
std::string Frame(const std::string &payload);
// Splits `bytes` into frames; false when they do not end on a frame's end.
bool SplitFrames(const std::string &bytes, std::vector<std::string> &frames);

} // namespace nphost
