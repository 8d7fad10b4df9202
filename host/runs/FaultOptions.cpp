// The fault runs' shared options.
#include "host/runs/FaultOptions.h"

#include "host/accounting/Interception.h"
#include "host/runs/RunSupport.h"

#include <cstdlib>

namespace nphost {

// Arguments are read left to right, and a later repeat overwrites an earlier one. An option that
// takes a value claims it only when another argument follows. A trailing "--case" therefore falls
// to the unknown-option error.
bool ParseFaultOptions(const std::vector<std::string> &args,
                       FaultOptions &options, std::string &error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--fixtures" && hasValue) {
      // The text is kept as given, and also widened for use as a path.
      options.fixturesText = args[++i];
      options.fixtures = Widen(options.fixturesText);
    } else if (arg == "--case" && hasValue) {
      options.onlyCase = args[++i];
    } else if (arg == "--kind" && hasValue) {
      options.onlyKind = args[++i];
    } else if (arg == "--at" && hasValue) {
      // strtol gives 0 for text with no digits, which the check below refuses. Text such as "3x"
      // reads as 3.
      options.onlyAt = std::strtol(args[++i].c_str(), nullptr, 10);
      if (options.onlyAt < 1) {
        error = "--at takes a call number from 1";
        return false;
      }
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else {
      error = "unknown fault-run option " + arg;
      return false;
    }
  }
  // The required folder is checked only after the loop, so option order does not matter.
  if (options.fixtures.empty()) {
    error = "--fixtures DIR is required (the folder of the test programs)";
    return false;
  }
  // An empty kind means no filter. Any other kind must be one that IsFailableKind accepts.
  if (!options.onlyKind.empty() && !IsFailableKind(options.onlyKind)) {
    error = "no kind of call named " + options.onlyKind;
    return false;
  }
  return true;
}

} // namespace nphost
