// The WMI objects the plug-in reaches through its CoCreateInstance: the
// locator is wrapped, and so is every services object, enumerator and class
// object reached from it. A wrapper forwards every method to the real object;
// ConnectServer, ExecQuery, Next and Get can be failed as kinds of call
// (Interception.h), each wrapper is accounted as a WMI object until its last
// Release, and every VARIANT that Get fills is accounted until VariantClear.
#pragma once

#include <unknwn.h>

namespace nphost {
namespace wbem {

// Registers the kinds of call of the wrappers.
void RegisterKinds();
// Takes over the caller's reference to a real locator and returns a wrapper
// holding it, with one reference.
void *WrapLocator(void *locator);
// The real object behind a wrapper; any other object as it is.
IUnknown *Unwrap(IUnknown *object);

} // namespace wbem
} // namespace nphost
