// The browser extensions that may start the host program, fixed when it was
// built (PALOMIR_EXTENSION_IDS, checked by the build's configure): Chromium
// extension IDs (32 letters a-p) and Firefox add-on IDs (with '@', or a
// {uuid}).
#pragma once

#include <cstddef>

struct BuiltCallerList {
  const char *const *entries;
  std::size_t count;
};

BuiltCallerList BuiltExtensionIds();
