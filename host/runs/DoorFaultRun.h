// The fault run of the host program's door: every kind of frame is served
// again and again by the door library (DoorLibrary.h), with the 1st, 2nd, ...
// call of one intercepted kind failed each time, until the frame is served
// without reaching the failure. After each run it checks what the browser and
// the user's machine would see: one whole answer (or, where the stream itself
// failed, a session that ended), nothing held, COM as before, nothing started
// that should not be, the checked file free, and a next run that answers as
// the first.
#pragma once

#include <string>
#include <vector>

namespace nphost {

// Options, as nphost takes them after --door-faults:
//   --fixtures DIR  the folder of the signed and unsigned test programs
//   --case NAME     only the frame of that name (the run lists them)
//   --kind KIND     only failures of that kind
//   --at N          only the Nth call of the kind failed
//   --verbose       one line per run
// Returns the process exit code: 0 when every check held.
int RunDoorFaults(const std::wstring &doorPath,
                  const std::vector<std::string> &args);

} // namespace nphost
