// The browser extensions that may start the host program, fixed when it was
// built (PALOMIR_EXTENSION_IDS, checked by the build's configure): Chromium
// extension IDs (32 letters a-p) and Firefox add-on IDs (with '@', or a
// {uuid}).
#pragma once

#include <cstddef>
#include <string_view>

struct BuiltCallerList {
  const char *const *entries;
  std::size_t count;
};

BuiltCallerList BuiltExtensionIds();

// True for a Chromium extension ID, 32 letters a-p, which the browser names
// as chrome-extension://ID/; every other entry is a Firefox add-on ID.
inline bool IsChromiumExtensionId(std::string_view entry) {
  return entry.size() == 32 &&
         entry.find_first_not_of("abcdefghijklmnop") == std::string_view::npos;
}
