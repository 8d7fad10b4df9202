// The browser's origin text, owned from the moment it is handed over.
#include "access/DocumentOrigin.h"

#include "bridge/BrowserFuncs.h"

namespace {

// "https://", a host of at most 253 characters and ":65535", with room to
// spare; anything longer is no origin and is not read further.
constexpr std::size_t kMaxOriginLength = 512;

// The length up to the NUL, or kMaxOriginLength + 1 when there is none
// within the bound.
std::size_t BoundedLength(const char *text) {
  std::size_t length = 0;
  while (length <= kMaxOriginLength && text[length] != '\0')
    ++length;
  return length;
}

} // namespace

bool ReadDocumentOrigin(NPP instance, PageOrigin &origin) {
  if (instance == nullptr)
    return false;
  char *raw = nullptr;
  const NPError error = NPN_GetValue(instance, NPNVdocumentOrigin, &raw);
  // Whatever the browser handed over is its block, even with an error.
  const UniqueBrowserBlock owner(raw);
  if (error != NPERR_NO_ERROR || raw == nullptr)
    return false;
  const std::size_t length = BoundedLength(raw);
  if (length > kMaxOriginLength)
    return false;
  return ParsePageOrigin(std::string_view(raw, length), origin);
}
