// The plug-in's door: a script call handed to the core's dispatch
// (core/MethodDispatch.h), its answer stored for the browser.
#pragma once

#include "npapi/NpapiTypes.h"

#include <cstdint>

class CPalomirFirefoxApiProvider {
public:
  CPalomirFirefoxApiProvider() = default;
  virtual ~CPalomirFirefoxApiProvider() = default;

  // Runs the command of that exact (case-sensitive) name when the page of
  // `instance`, as the browser names it, may call; a page that may not, or an
  // instance that is gone (null), gets status 1510 and no command runs. True
  // when the call is handled: the result holds the answer, or is untouched
  // for a name that is no method. False when a command raised: the result
  // then holds the envelope with an empty result text and status 9999.
  // Raises nothing.
  bool DispatchMethod(NPP instance, const NPUTF8 *name, const NPVariant *args,
                      uint32_t argCount, NPVariant *result);
};
