// The browser's origin text, owned from the moment it is handed over.
#include "plugin/DocumentOrigin.h"

namespace {

// Longer than any origin the core admits (512): the browser's text is not
// read further than it takes to refuse it.
constexpr std::size_t kReadBound = 513;

std::size_t BoundedLength(const char *text) {
  std::size_t length = 0;
  while (length < kReadBound && text[length] != '\0')
    ++length;
  return length;
}

} // namespace

bool CDocumentOrigin::Read(std::string_view &text) {
  if (m_instance == nullptr)
    return false;
  char *raw = nullptr;
  const NPError error = NPN_GetValue(m_instance, NPNVdocumentOrigin, &raw);
  // Whatever the browser handed over is its block, even with an error.
  m_block.reset(raw);
  if (error != NPERR_NO_ERROR || raw == nullptr)
    return false;
  text = std::string_view(raw, BoundedLength(raw));
  return true;
}
