// The host program's door and the core as a library, for the test browser's
// long runs (host/browser/DoorLibrary.h): the program's own serving function,
// with the same door, core and commands linked in.
#include "nativehost/HostSession.h"

extern "C" int PalomirServeFrames(HANDLE input, HANDLE output,
                                  const wchar_t *const *args,
                                  std::size_t count) {
  return RunHost(input, output, args, count);
}
