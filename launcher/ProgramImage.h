// What the held program file must be before its signature is examined: a
// Windows program image whose certificate table holds its signature and
// nothing else.
#pragma once

#include <windows.h>

// True when the file is a PE image (PE32 or PE32+) marked executable and not
// a library, whose certificate table ends the file and holds exactly one
// signature: its length rounded up to 8 bytes with zero bytes, nothing after
// it. Bytes there are outside the file digest, so a signed file could carry
// content that nobody signed. Reads only through the given handle, which
// must be a file on disk opened for reading.
bool IsProgramImageWithBareSignature(HANDLE file);
