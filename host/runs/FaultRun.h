// The fault run of the test browser: every kind of script call is made again
// and again, with the 1st, 2nd, ... call of one intercepted kind failed each
// time (Interception.h), until the call completes without reaching the
// failure. After each run it checks what a page and the user's machine would
// see: a whole answer, nothing held, COM as before, the checked file free,
// and a next call that answers normally.
#pragma once

#include <string>
#include <vector>

namespace nphost {

// Options, as nphost takes them after --faults:
//   --fixtures DIR  the folder of the signed and unsigned test programs
//   --case NAME     only the call of that name (the run lists them)
//   --kind KIND     only failures of that kind
//   --at N          only the Nth call of the kind failed
//   --verbose       one line per run
// Returns the process exit code: 0 when every check held.
int RunFaults(const std::wstring &pluginPath,
              const std::vector<std::string> &args);

} // namespace nphost
