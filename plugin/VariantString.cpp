// Stores an answer's text into a result variant.
#include "plugin/VariantString.h"

#include "bridge/TextConversion.h"
#include "npapi/BrowserFuncs.h"

#include <cstdint>
#include <cstring>
#include <new>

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
