// PalomirNativeHost.exe: the native messaging host a browser starts for the
// Palomir extension, with frames on its standard input and output.
#include "nativehost/HostSession.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

int wmain(int argc, wchar_t *argv[]) {
  // The door reads and writes the handles themselves; binary mode keeps the C
  // runtime from translating anything should it ever touch them.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  return RunHost(GetStdHandle(STD_INPUT_HANDLE),
                 GetStdHandle(STD_OUTPUT_HANDLE), argv + 1,
                 argc > 0 ? static_cast<std::size_t>(argc - 1) : 0);
}
