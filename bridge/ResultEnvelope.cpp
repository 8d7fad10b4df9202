// Builds the one-line JSON answer.
#include "bridge/ResultEnvelope.h"

#include <cstdint>

namespace {

// The code in decimal, with a minus sign when negative. Written by hand: a
// formatted stream would pull the whole locale machinery into the library, and
// it reports a failed allocation only in its state, not by throwing.
std::wstring DecimalText(int32_t code) {
  // Counted in 64 bits so that the least 32-bit value has a magnitude too.
  long long magnitude = code;
  const bool negative = magnitude < 0;
  if (negative)
    magnitude = -magnitude;
  wchar_t digits[12];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<wchar_t>(L'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::wstring text;
  if (negative)
    text += L'-';
  while (count > 0)
    text += digits[--count];
  return text;
}

} // namespace

std::wstring BuildResultEnvelope(const std::wstring &resultText,
                                 const ApiStatus &status) {
  // Every append throws std::bad_alloc when memory runs out, so a failure
  // reaches the dispatcher's catch-all instead of cutting the answer short.
  std::wstring envelope = L"{\"result\": \"";
  envelope += resultText;
  envelope += L"\", \"status\": ";
  envelope += DecimalText(status.code);
  envelope += L", \"description\": \"";
  envelope += status.message;
  envelope += L"\"}";
  return envelope;
}
