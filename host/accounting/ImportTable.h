// Routing a loaded module's imports through the test browser: the slots of its
// import address table that a list names are replaced by functions of ours,
// which then call the real ones. The module itself is not changed otherwise.
#pragma once

#include <windows.h>

#include <cstddef>

namespace nphost {

// One import to route: the slot of `function` imported from `dll` (names
// compared without regard to ASCII case) gets `hook`; `original` receives what
// the slot held, the real function, before the first call can reach the hook.
struct ImportRoute {
  const char *dll;
  const char *function;
  void *hook;
  void **original;
};

// Replaces every slot of `module` that one of `routes` names (with `patch`;
// without, only looks). Imports by ordinal are skipped, and so is a slot that
// already holds its hook (the same module patched twice). Sets, per route,
// whether the module imports it: `found` holds `count` entries. False when a
// slot could not be written.
bool RouteImports(HMODULE module, const ImportRoute *routes, std::size_t count,
                  bool patch, bool *found);

} // namespace nphost
