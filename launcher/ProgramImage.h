// What the held program file must be before its signature is examined: a
// Windows program image whose certificate table holds its signature and
// nothing else. Also where the image's parts lie, for the signature check.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

// Where the fields of a PE image that the checks read lie.
struct ImageLayout {
  WORD characteristics = 0;
  IMAGE_DATA_DIRECTORY certificateTable = {}; // a file offset, not an RVA
  std::uint64_t checksumAt = 0;               // the optional header's CheckSum
  std::uint64_t securityEntryAt = 0; // the certificate table's directory entry
};

enum class ImageKind {
  ProgramWithBareSignature,
  NotAProgram,             // no PE image, not executable, or a library
  Unsigned,                // no certificate table
  BytesBesideTheSignature, // the table holds more than one signature
};

// Reads size bytes at offset through a handle opened for reading.
bool ReadFileAt(HANDLE file, std::uint64_t offset, void *buffer, DWORD size);

// The layout of a PE image (PE32 or PE32+) whose optional header holds the
// certificate table's entry.
bool ReadImageLayout(HANDLE file, ImageLayout &layout);

// ProgramWithBareSignature when the file is a PE image marked executable and
// not a library, whose certificate table ends the file and holds exactly one
// signature: its length rounded up to 8 bytes with zero bytes, nothing after
// it. Bytes there are outside the file digest, so a signed file could carry
// content that nobody signed. Reads only through the given handle, which must
// be a file on disk opened for reading.
ImageKind JudgeProgramImage(HANDLE file);
bool IsProgramImageWithBareSignature(HANDLE file);

// The signed message of the certificate table's first entry: one DER
// SEQUENCE of at most 1 MiB inside the table.
bool ReadSignedMessageBytes(HANDLE file, const ImageLayout &layout,
                            std::vector<unsigned char> &message);
