// The allowed origins fixed when the library was built
// (PALOMIR_ALLOWED_ORIGINS, checked by the build's configure).
#pragma once

#include <cstddef>

struct BuiltOriginList {
  const char *const *entries;
  std::size_t count;
};

BuiltOriginList BuiltAllowedOrigins();
