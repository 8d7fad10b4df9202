// Commands for the shell's tests, linked in place of the real ones: they
// record each call and answer, or throw, as a test tells them.
#pragma once

#include "bridge/CallArguments.h"

#include <functional>
#include <string>
#include <vector>

namespace fakecommands {

struct Calls {
  int getMachineId = 0;
  int executeProcess = 0;
  // The arguments of the last ExecuteProcess, as the core presented them.
  std::vector<CallArgument> lastArgs;
};

Calls &Seen();
// What the next calls of either command answer; by default "TRUE" with
// status 0.
extern std::function<std::wstring()> Behaviour;
void Reset();

} // namespace fakecommands
