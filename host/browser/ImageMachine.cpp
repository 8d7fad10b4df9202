// Reading the machine type from a file's DOS and NT headers.
#include "host/browser/ImageMachine.h"

#include "common/WinHandles.h"

#include <cstdio>

namespace nphost {
namespace {

// Reads exactly `size` bytes at `offset`. The OVERLAPPED only carries the offset; the handle is
// not opened for overlapped I/O, so the read completes before returning. A short read counts as
// failure.
bool ReadAt(HANDLE file, DWORD offset, void *buffer, DWORD size) {
  OVERLAPPED at = {};
  at.Offset = offset;
  DWORD read = 0;
  return ReadFile(file, buffer, size, &read, &at) && read == size;
}

} // namespace

WORD ImageMachine(const std::wstring &path) {
  UniqueFileHandle file(CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file)
    return 0;
  IMAGE_DOS_HEADER dos = {};
  DWORD signature = 0;
  IMAGE_FILE_HEADER header = {};
  // Each step runs only if the one before it held: the DOS header with its magic, a positive
  // e_lfanew, the NT signature at that offset, and then the file header directly after the four
  // signature bytes.
  if (!ReadAt(file.get(), 0, &dos, sizeof dos) ||
      dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew <= 0 ||
      !ReadAt(file.get(), DWORD(dos.e_lfanew), &signature, sizeof signature) ||
      signature != IMAGE_NT_SIGNATURE ||
      !ReadAt(file.get(), DWORD(dos.e_lfanew) + DWORD(sizeof signature),
              &header, sizeof header))
    return 0;
  return header.Machine;
}

std::string MachineName(WORD machine) {
  switch (machine) {
  case IMAGE_FILE_MACHINE_I386:
    return "x86 (32-bit)";
  case IMAGE_FILE_MACHINE_AMD64:
    return "x64 (64-bit)";
  default: {
    char text[32];
    // Four lowercase hex digits, so 0x1c0 gives "machine 0x01c0".
    std::snprintf(text, sizeof text, "machine 0x%04x", unsigned(machine));
    return text;
  }
  }
}

std::string OtherMachineReason(const std::wstring &path) {
  const WORD machine = ImageMachine(path);
  // Checked first. The own machine is never 0, so an unreadable file falls through to the next
  // test.
  if (machine == kOwnMachine)
    return {};
  if (machine == 0)
    return "cannot be read as a Windows library";
  return "is a library for " + MachineName(machine) + ", not for this " +
         MachineName(kOwnMachine) + " browser";
}

} // namespace nphost
