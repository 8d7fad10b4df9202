// The vendor's command: for each program file, whether the plug-in would
// start it on this machine now, and if not, which rule refuses it; for one
// that starts, whether it keeps starting once its certificate expires. It
// runs the very checks that ExecuteProcess makes, and starts nothing.
// Usage: checkprogram FILE...; exit status 0 when every file would start, 1
// when one would not, 2 for a usage error.
#include "launcher/ProgramVerdict.h"
#include "tools/VerdictText.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const std::wstring &text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0,
                                       nullptr, nullptr);
  if (size <= 1)
    return std::string();
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &bytes[0], size, nullptr,
                      nullptr);
  bytes.resize(static_cast<std::size_t>(size) - 1);
  return bytes;
}

} // namespace

int wmain(int argc, wchar_t **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: checkprogram FILE...\n");
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const ProgramVerdict verdict = JudgeProgram(argv[i]);
    std::printf("%s: %s\n", Utf8(argv[i]).c_str(),
                VerdictText(verdict).c_str());
    if (verdict.rule != ProgramRule::Starts)
      status = 1;
  }
  return status;
}
