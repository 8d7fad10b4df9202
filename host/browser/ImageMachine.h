// The machine a library file is built for, read from its headers before it is
// loaded: a browser loads only libraries of its own kind (a 32-bit browser the
// x86 ones, a 64-bit browser the x64 ones).
#pragma once

#include <windows.h>

#include <string>

namespace nphost {

// The machine of the libraries this browser can load: its own.
constexpr WORD kOwnMachine =
    sizeof(void *) == 8 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386;

// The Machine field of the file's COFF header; 0 when the file cannot be read
// or is no PE image.
WORD ImageMachine(const std::wstring &path);

// "x86 (32-bit)", "x64 (64-bit)", or the number for any other machine.
std::string MachineName(WORD machine);

// Empty when the file is a library of this browser's own machine; otherwise
// why not, naming both machines.
std::string OtherMachineReason(const std::wstring &path);

} // namespace nphost
