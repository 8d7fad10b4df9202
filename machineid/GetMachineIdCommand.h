// The GetMachineID method: answers the machine identifier or the text
// that says why there is none.
#pragma once

#include <string>

// Called by the dispatcher once the page may call; arguments are not read.
// Answers the envelope. Raises std::bad_alloc when memory runs out.
std::wstring HandleGetMachineID();
