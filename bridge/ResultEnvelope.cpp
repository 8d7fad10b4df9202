// Builds the one-line JSON answer and stores it into a result variant.
#include "bridge/ResultEnvelope.h"

#include "bridge/BrowserFuncs.h"
#include "bridge/TextConversion.h"

#include <cstdint>
#include <cstring>
#include <new>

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

void SetResultEnvelope(const std::wstring &resultText, const ApiStatus &status,
                       NPVariant *result) {
  const std::wstring envelope = BuildResultEnvelope(resultText, status);
  if (result == nullptr)
    return;
  SetVariantString(envelope, result);
}

void SetVariantString(const std::wstring &text, NPVariant *result) {
  const std::wstring stored = text.substr(0, text.find(L'\0'));
  if (stored.empty()) {
    result->type = NPVariantType_String;
    result->value.stringValue.UTF8Characters = nullptr;
    result->value.stringValue.UTF8Length = 0;
    return;
  }
  // An answer reaches the page whole or not at all: when the text cannot be
  // converted or the browser gives no memory for it, the failure raises (as
  // exhausted memory does), the result stays as it was, and the dispatcher's
  // catch-all answers instead of an empty string passed off as an answer.
  // A string's length is 32-bit: a longer text, which only a 64-bit process
  // can hold, is refused the same way.
  const std::string utf8 = WideToUtf8(stored);
  if (utf8.empty() || utf8.size() >= UINT32_MAX)
    throw std::bad_alloc();
  // utf8 has no NUL (the wide text was cut at its first one), so its size is
  // the stored length.
  const auto length = static_cast<uint32_t>(utf8.size());
  auto *block = static_cast<char *>(NPN_MemAlloc(length + 1));
  if (block == nullptr)
    throw std::bad_alloc();
  std::memset(block, 0, length + 1);
  std::memcpy(block, utf8.data(), length);
  result->type = NPVariantType_String;
  result->value.stringValue.UTF8Characters = block;
  result->value.stringValue.UTF8Length = length;
}
