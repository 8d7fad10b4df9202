// The options both fault runs take (the plug-in's, FaultRun.h, and the host
// door's, DoorFaultRun.h).
#pragma once

#include <string>
#include <vector>

namespace nphost {

struct FaultOptions {
  std::wstring fixtures;
  std::string fixturesText; // as given, for the replay line
  std::string onlyCase;
  std::string onlyKind;
  long onlyAt = 0;
  bool verbose = false;
};

// --fixtures DIR (required), --case NAME, --kind KIND, --at N, --verbose.
bool ParseFaultOptions(const std::vector<std::string> &args,
                       FaultOptions &options, std::string &error);

} // namespace nphost
