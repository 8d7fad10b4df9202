// The origin of the page the test browser plays, and its answer to the
// plug-in's question.
#include "host/browser/BrowserHost.h"
#include "host/browser/BrowserState.h"

namespace nphost {
namespace {

// One origin for the whole process, read by every instance. SetPageOrigin replaces it.
PageOrigin &Current() {
  static PageOrigin origin;
  return origin;
}

} // namespace

void SetPageOrigin(const PageOrigin &origin) { Current() = origin; }

const PageOrigin &CurrentPageOrigin() { return Current(); }

PageOrigin OriginOf(const std::string &text) {
  PageOrigin origin;
  origin.text = text;
  return origin;
}

namespace state {

NPError DocumentOrigin(NPP npp, void *value) {
  if (npp == nullptr)
    return NPERR_INVALID_INSTANCE_ERROR;
  if (value == nullptr)
    return NPERR_INVALID_PARAM;
  const PageOrigin &origin = Current();
  char *text = nullptr;
  // Returns before `value` is written, so the plug-in's pointer keeps whatever it held.
  if (origin.kind == PageOrigin::Kind::Error)
    return NPERR_GENERIC_ERROR;
  if (origin.kind != PageOrigin::Kind::NoText) {
    // The copy is a tracked ledger block that stays live until the plug-in frees it, and that
    // holds for ErrorWithText too. NoText hands over a null pointer instead.
    text = static_cast<char *>(CopyBlock(
        origin.text.data(), static_cast<uint32_t>(origin.text.size())));
    if (text == nullptr)
      return NPERR_OUT_OF_MEMORY_ERROR;
  }
  *static_cast<char **>(value) = text;
  // ErrorWithText hands the text over and still reports a generic error.
  return origin.kind == PageOrigin::Kind::ErrorWithText ? NPERR_GENERIC_ERROR
                                                        : NPERR_NO_ERROR;
}

} // namespace state
} // namespace nphost
