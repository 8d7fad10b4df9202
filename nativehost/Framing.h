// The native messaging frames on the host's standard streams: a 32-bit length
// in native byte order, then that many bytes of UTF-8 JSON. Read and written
// with ReadFile and WriteFile on the handles themselves, so no C runtime
// translation (text mode, its end-of-file byte) touches a frame.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

// The longest request read. A path Windows opens may be 32,767 UTF-16 units,
// and so may the argument text (the longest command line); JSON escapes a unit
// in at most 6 bytes (\uXXXX), so both take at most 393,204 bytes. The origin,
// the method, the id and the JSON around them fit in what is left.
constexpr uint32_t kMaxRequestBytes = 512 * 1024;
// Browsers take no message from a host longer than 1 MiB. An answer echoes at
// most the request's id beside an envelope of a few hundred bytes, so it stays
// well below this; the door still checks.
constexpr uint32_t kMaxAnswerBytes = 1024 * 1024;

enum class FrameRead {
  Frame,    // `payload` holds the request
  Empty,    // a zero-length frame: refused, the stream stays in step
  TooLong,  // over kMaxRequestBytes: read in pieces and discarded, in step
  NoMemory, // no memory for the payload: discarded in pieces, in step
  End,      // the input closed between frames
  Cut,      // the input closed (or failed) inside a frame: out of step
};

// Reads one frame. Never holds more than kMaxRequestBytes of a frame.
FrameRead ReadFrame(HANDLE input, std::string &payload);

// Writes one frame whole; false when the output takes it no more (the
// browser is gone).
bool WriteFrame(HANDLE output, std::string_view payload);
