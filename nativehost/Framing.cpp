// Frames over the raw standard handles, read and written in full.
#include "nativehost/Framing.h"

#include <cstring>
#include <new>

namespace {

// Reads until `size` bytes arrived; fewer only when the input ended or failed
// (a pipe whose writer closed fails with ERROR_BROKEN_PIPE; a file gives 0).
DWORD ReadFully(HANDLE input, char *buffer, DWORD size) {
  DWORD total = 0;
  while (total < size) {
    DWORD read = 0;
    if (!ReadFile(input, buffer + total, size - total, &read, nullptr) ||
        read == 0)
      break;
    total += read;
  }
  return total;
}

// Reads and drops `size` bytes through a small buffer; false when the input
// ended first.
bool Discard(HANDLE input, uint32_t size) {
  char piece[16 * 1024];
  while (size > 0) {
    const DWORD wanted = size < sizeof piece ? size : sizeof piece;
    if (ReadFully(input, piece, wanted) != wanted)
      return false;
    size -= wanted;
  }
  return true;
}

} // namespace

FrameRead ReadFrame(HANDLE input, std::string &payload) {
  payload.clear();
  uint32_t length = 0;
  const DWORD read =
      ReadFully(input, reinterpret_cast<char *>(&length), sizeof length);
  if (read == 0)
    return FrameRead::End;
  if (read != sizeof length)
    return FrameRead::Cut;
  if (length == 0)
    return FrameRead::Empty;
  if (length > kMaxRequestBytes)
    return Discard(input, length) ? FrameRead::TooLong : FrameRead::Cut;
  try {
    payload.resize(length);
  } catch (const std::bad_alloc &) {
    return Discard(input, length) ? FrameRead::NoMemory : FrameRead::Cut;
  }
  if (ReadFully(input, &payload[0], length) != length) {
    payload.clear();
    return FrameRead::Cut;
  }
  return FrameRead::Frame;
}

bool WriteFrame(HANDLE output, std::string_view payload) {
  if (payload.size() > kMaxAnswerBytes)
    return false;
  const uint32_t length = static_cast<uint32_t>(payload.size());
  auto writeAll = [output](const char *data, DWORD size) {
    while (size > 0) {
      DWORD written = 0;
      if (!WriteFile(output, data, size, &written, nullptr) || written == 0)
        return false;
      data += written;
      size -= written;
    }
    return true;
  };
  // An answer of the usual size leaves in one write with its length: each
  // write to a pipe is a round trip through the system.
  char frame[sizeof length + 4096];
  if (payload.size() <= sizeof frame - sizeof length) {
    std::memcpy(frame, &length, sizeof length);
    std::memcpy(frame + sizeof length, payload.data(), payload.size());
    return writeAll(frame, static_cast<DWORD>(sizeof length + payload.size()));
  }
  return writeAll(reinterpret_cast<const char *>(&length), sizeof length) &&
         writeAll(payload.data(), length);
}
