// The test browser's plan for the plug-in's intercepted calls: the registry of
// kinds, the count of each kind's calls, the failures planned and the
// observers. Shared by the import hooks, the WMI wrappers and the browser's
// table; the public face is Interception.h.
#pragma once

#include <cstdint>

namespace nphost {
namespace plan {

// Registers a kind of call (once per name) and returns its index.
int RegisterKind(const char *name, bool failable);
// Registers every kind the browser knows, in the table's order; done once,
// before any kind is looked up (Interception.cpp).
void RegisterAllKinds();

// What one call is to do.
struct Decision {
  bool fail = false;
  uint32_t code = 0;   // the chosen code, 0 for the kind's own
  bool silent = false; // the failure leaves the last-error value at 0
};

// Counts one call of `kind` and decides it. An observer of the kind runs here
// when the call is not failed.
Decision Enter(int kind);

} // namespace plan
} // namespace nphost
