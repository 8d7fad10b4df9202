// Which browser extension started the host, as the browser names it on the
// command line. This keeps other extensions out; it authenticates nothing:
// any local program can start the host with any arguments.
#pragma once

#include <cstddef>
#include <string_view>

// True when the arguments after the program's name are exactly what a
// browser passes for one of the built extension IDs (BuiltCallers.h):
//   chrome-extension://ID/ [--parent-window=DIGITS]   (Chromium browsers)
//   MANIFEST-PATH ADDON-ID                             (Firefox)
// compared exactly, letter case included. Anything else, fewer or more
// arguments included, is refused.
bool CallerAllowed(const wchar_t *const *args, std::size_t count);
