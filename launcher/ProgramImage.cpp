// Reading the PE headers and the certificate table of the held program file.
#include "launcher/ProgramImage.h"

#include <wintrust.h>

#include <cstddef>
#include <cstdint>

namespace {

// The longest signed message read: a genuine one, with a nested signature
// and time stamps, holds some tens of kilobytes.
constexpr std::uint64_t kLongestMessage = 1024 * 1024;

// The security entry of the data directories, in an optional header of
// either kind whose size covers it; where it and the checksum lie.
template <typename OptionalHeader>
bool ReadCertificateEntry(HANDLE file, std::uint64_t at, WORD declaredSize,
                          ImageLayout &layout) {
  constexpr std::size_t kEntryAt =
      offsetof(OptionalHeader, DataDirectory) +
      IMAGE_DIRECTORY_ENTRY_SECURITY * sizeof(IMAGE_DATA_DIRECTORY);
  constexpr std::size_t kEntryEnd = kEntryAt + sizeof(IMAGE_DATA_DIRECTORY);
  OptionalHeader header = {};
  if (declaredSize < kEntryEnd || !ReadFileAt(file, at, &header, kEntryEnd))
    return false;
  if (header.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_SECURITY)
    return false;
  layout.certificateTable =
      header.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];
  layout.checksumAt = at + offsetof(OptionalHeader, CheckSum);
  layout.securityEntryAt = at + kEntryAt;
  return true;
}

} // namespace

bool ReadFileAt(HANDLE file, std::uint64_t offset, void *buffer, DWORD size) {
  // On a handle opened without FILE_FLAG_OVERLAPPED the offset is honoured
  // and the read completes before ReadFile returns.
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  return ReadFile(file, buffer, size, &read, &at) && read == size;
}

bool ReadImageLayout(HANDLE file, ImageLayout &layout) {
  IMAGE_DOS_HEADER dos = {};
  if (!ReadFileAt(file, 0, &dos, sizeof(dos)) ||
      dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew <= 0)
    return false;
  const std::uint64_t ntAt = static_cast<std::uint64_t>(dos.e_lfanew);
  DWORD signature = 0;
  IMAGE_FILE_HEADER fileHeader = {};
  WORD magic = 0;
  const std::uint64_t optionalAt =
      ntAt + sizeof(signature) + sizeof(fileHeader);
  if (!ReadFileAt(file, ntAt, &signature, sizeof(signature)) ||
      signature != IMAGE_NT_SIGNATURE ||
      !ReadFileAt(file, ntAt + sizeof(signature), &fileHeader,
                  sizeof(fileHeader)) ||
      !ReadFileAt(file, optionalAt, &magic, sizeof(magic)))
    return false;
  layout.characteristics = fileHeader.Characteristics;
  switch (magic) {
  case IMAGE_NT_OPTIONAL_HDR32_MAGIC:
    return ReadCertificateEntry<IMAGE_OPTIONAL_HEADER32>(
        file, optionalAt, fileHeader.SizeOfOptionalHeader, layout);
  case IMAGE_NT_OPTIONAL_HDR64_MAGIC:
    return ReadCertificateEntry<IMAGE_OPTIONAL_HEADER64>(
        file, optionalAt, fileHeader.SizeOfOptionalHeader, layout);
  default:
    return false;
  }
}

namespace {

// A program, not a library: CreateProcessW must start the file itself.
bool IsProgramKind(const ImageLayout &layout) {
  return (layout.characteristics & IMAGE_FILE_EXECUTABLE_IMAGE) != 0 &&
         (layout.characteristics & IMAGE_FILE_DLL) == 0;
}

std::uint64_t RoundUpTo8(std::uint64_t value) { return (value + 7) & ~7ull; }

// The length of the DER SEQUENCE (the signed message) that starts at offset,
// header included; 0 when it is no definite-length SEQUENCE.
std::uint64_t DerSequenceLength(HANDLE file, std::uint64_t offset) {
  unsigned char head[2] = {};
  if (!ReadFileAt(file, offset, head, sizeof(head)) || head[0] != 0x30)
    return 0;
  if (head[1] < 0x80)
    return 2 + head[1];
  const DWORD lengthBytes = head[1] & 0x7f;
  // 0x80 is the indefinite form, which DER forbids.
  if (lengthBytes == 0 || lengthBytes > 4)
    return 0;
  unsigned char bytes[4] = {};
  if (!ReadFileAt(file, offset + 2, bytes, lengthBytes))
    return 0;
  std::uint64_t length = 0;
  for (DWORD i = 0; i < lengthBytes; ++i)
    length = (length << 8) | bytes[i];
  return 2 + lengthBytes + length;
}

bool AllZero(HANDLE file, std::uint64_t offset, std::uint64_t count) {
  unsigned char bytes[8] = {};
  if (count > sizeof(bytes))
    return false;
  if (count == 0)
    return true;
  if (!ReadFileAt(file, offset, bytes, static_cast<DWORD>(count)))
    return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (bytes[i] != 0)
      return false;
  }
  return true;
}

// The table ends the file and holds one WIN_CERTIFICATE whose signed message
// fills it, followed by fewer than 8 zero bytes that align its end.
bool CertificateTableIsBare(HANDLE file, const IMAGE_DATA_DIRECTORY &table) {
  LARGE_INTEGER fileSize = {};
  if (!GetFileSizeEx(file, &fileSize))
    return false;
  const std::uint64_t tableAt = table.VirtualAddress;
  const std::uint64_t tableSize = table.Size;
  if (tableAt == 0 ||
      tableAt + tableSize != static_cast<std::uint64_t>(fileSize.QuadPart))
    return false;

  WIN_CERTIFICATE entry = {};
  constexpr DWORD kEntryHeader = offsetof(WIN_CERTIFICATE, bCertificate);
  if (tableSize < kEntryHeader ||
      !ReadFileAt(file, tableAt, &entry, kEntryHeader))
    return false;
  // The one revision that signing tools write: another value would be bytes
  // that nobody signed and nothing reads.
  if (entry.wRevision != WIN_CERT_REVISION_2_0 ||
      entry.wCertificateType != WIN_CERT_TYPE_PKCS_SIGNED_DATA)
    return false;
  const std::uint64_t messageLength =
      DerSequenceLength(file, tableAt + kEntryHeader);
  if (messageLength == 0)
    return false;
  const std::uint64_t signatureEnd = kEntryHeader + messageLength;
  // The entry's length may or may not count the alignment bytes; a value
  // between the two is neither, and would carry bits of the page's choice.
  if ((entry.dwLength != signatureEnd && entry.dwLength != tableSize) ||
      RoundUpTo8(signatureEnd) != tableSize)
    return false;
  return AllZero(file, tableAt + signatureEnd, tableSize - signatureEnd);
}

} // namespace

ImageKind JudgeProgramImage(HANDLE file) {
  ImageLayout layout;
  if (!ReadImageLayout(file, layout) || !IsProgramKind(layout))
    return ImageKind::NotAProgram;
  if (layout.certificateTable.VirtualAddress == 0)
    return ImageKind::Unsigned;
  return CertificateTableIsBare(file, layout.certificateTable)
             ? ImageKind::ProgramWithBareSignature
             : ImageKind::BytesBesideTheSignature;
}

bool IsProgramImageWithBareSignature(HANDLE file) {
  return JudgeProgramImage(file) == ImageKind::ProgramWithBareSignature;
}

bool ReadSignedMessageBytes(HANDLE file, const ImageLayout &layout,
                            std::vector<unsigned char> &message) {
  constexpr DWORD kEntryHeader = offsetof(WIN_CERTIFICATE, bCertificate);
  const std::uint64_t tableAt = layout.certificateTable.VirtualAddress;
  if (tableAt == 0 || layout.certificateTable.Size < kEntryHeader)
    return false;
  const std::uint64_t length = DerSequenceLength(file, tableAt + kEntryHeader);
  if (length == 0 || length > kLongestMessage ||
      kEntryHeader + length > layout.certificateTable.Size)
    return false;
  message.resize(static_cast<std::size_t>(length));
  return ReadFileAt(file, tableAt + kEntryHeader, message.data(),
                    static_cast<DWORD>(length));
}
