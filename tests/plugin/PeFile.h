// A Windows image read from its file, as a loader sees it before any of its
// code runs: the header fields that decide whether and how it loads, and the
// functions it imports, by library.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace imagecheck {

// Library name in lower case -> imported function names; a function imported
// by ordinal appears as "#<ordinal>".
using ImportTable = std::map<std::string, std::set<std::string>>;

struct PeFile {
  std::uintmax_t fileSize = 0;
  std::uint16_t machine = 0;
  std::uint16_t characteristics = 0;
  std::uint16_t dllCharacteristics = 0;
  std::uint16_t majorSubsystemVersion = 0;
  std::uint16_t minorSubsystemVersion = 0;
  std::uint32_t relocationsSize = 0;  // of the base relocation directory
  std::uint32_t delayImportsSize = 0; // of the delay-load import directory
  ImportTable imports;
};

// Reads and checks the file's headers and import directory (32- or 64-bit);
// throws std::runtime_error naming what is malformed.
PeFile ReadPeFile(const std::wstring &path);

} // namespace imagecheck
