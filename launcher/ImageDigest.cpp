// Hashing the held image around the parts that signing changes.
#include "launcher/ImageDigest.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// A half-open span [from, to) of file offsets; from equal to to hashes nothing.
struct Range {
  std::uint64_t from;
  std::uint64_t to;
};

bool HashRange(HANDLE file, Range range, Digest &digest,
               std::vector<unsigned char> &buffer) {
  for (std::uint64_t at = range.from; at < range.to;) {
    // Chunks are at most the 64 KiB buffer, so they fit a DWORD. A 100000-byte range reads 65536
    // bytes, then 34464.
    const DWORD chunk = static_cast<DWORD>(
        std::min<std::uint64_t>(buffer.size(), range.to - at));
    if (!ReadFileAt(file, at, buffer.data(), chunk) ||
        !digest.Add(buffer.data(), chunk))
      return false;
    at += chunk;
  }
  return true;
}

} // namespace

Verification ImageDigestEquals(HCRYPTPROV provider, HANDLE file,
                               const ImageLayout &layout,
                               DerBytes digestAlgorithm, DerBytes expected) {
  LARGE_INTEGER size = {};
  const std::uint64_t tableAt = layout.certificateTable.VirtualAddress;
  const std::uint64_t tableEnd = tableAt + layout.certificateTable.Size;
  // These checks keep the four ranges ascending and inside the file. Take a PE32 with e_lfanew
  // 0x80: CheckSum lies at 216 and the entry at 280, so the ranges are [0,216), [220,280),
  // [288,tableAt) and [tableEnd,size). A table at 0 means unsigned.
  if (!GetFileSizeEx(file, &size) || tableAt == 0 ||
      layout.checksumAt + 4 > layout.securityEntryAt ||
      layout.securityEntryAt + 8 > tableAt ||
      tableEnd > static_cast<std::uint64_t>(size.QuadPart))
    return Verification::Refused;
  Digest digest;
  // Started before any read, so Unverifiable returns without reading the file.
  const Verification started = digest.Start(provider, digestAlgorithm);
  if (started != Verification::Verified)
    return started;
  const Range ranges[] = {
      {0, layout.checksumAt},
      {layout.checksumAt + 4, layout.securityEntryAt},
      {layout.securityEntryAt + 8, tableAt},
      {tableEnd, static_cast<std::uint64_t>(size.QuadPart)},
  };
  std::vector<unsigned char> buffer(64 * 1024);
  for (const Range &range : ranges) {
    if (!HashRange(file, range, digest, buffer))
      return Verification::Refused;
  }
  return digest.Equals(expected) ? Verification::Verified
                                 : Verification::Refused;
}
