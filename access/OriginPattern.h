// One entry of an allowed-origins list, as a vendor's build or an
// administrator's policy writes it, and whether a page's origin matches it.
#pragma once

#include "access/PageOrigin.h"

#include <cstdint>
#include <string>
#include <string_view>

struct OriginPattern {
  std::string host;      // lower-case labels, no empty one, no trailing dot
  uint16_t port = 0;     // 0: the default port, written nowhere
  bool wildcard = false; // one or more labels before host, not host itself
};

// Parses https://HOST, https://HOST:PORT or https://*.HOST. On refusal answers
// false and says why in `reason` (for the build's configure messages and the
// tests); a policy simply skips such an entry.
bool ParseOriginPattern(std::string_view entry, OriginPattern &pattern,
                        std::string &reason);

// Host compared label by label without ASCII case; ports must be equal.
bool OriginMatches(const PageOrigin &origin, const OriginPattern &pattern);
