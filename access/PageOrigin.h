// The origin of the page that calls, parsed strictly from the text the browser
// hands over: only a serialised https origin passes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct PageOrigin {
  std::string host;  // as the page's text spells it; case is not significant
  uint16_t port = 0; // 0: the default port, which a serialised origin omits
};

// True when `text` is exactly "https://" HOST [":" PORT]: HOST of ASCII
// letters, digits, '-' and '.', no empty label, no trailing dot; PORT 1-65535
// without leading zeros and never 443. Everything else ("null", a path, a
// user, blanks, "*", non-ASCII, percent escapes, IP version 6) is refused.
bool ParsePageOrigin(std::string_view text, PageOrigin &origin);
