// Holds a prefix's desktop for a whole test session. Wine starts the desktop
// process (explorer.exe /desktop) for the first program that needs a window,
// a COM apartment's hidden one included, and that process inherits the
// program's standard error; it lives on while any program of the prefix uses
// the desktop. Started by a test, it keeps CTest's output pipe open and the
// test "running" long after it passed. Started from wine-session.sh, this
// program makes Wine start the desktop with the session's log as its output,
// and stays a user of the desktop until the session's server is ended.
#include <windows.h>

#include <cstdio>

int main() {
  if (GetDesktopWindow() == nullptr)
    return 1;
  // The session waits for this line before any test starts.
  std::puts("desktop ready");
  std::fflush(stdout);
  Sleep(INFINITE);
  return 0;
}
