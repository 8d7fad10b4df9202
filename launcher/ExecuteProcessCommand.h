// The ExecuteProcess method: starts a program signed by the expected
// publisher, with an argument text, and answers "TRUE" or "FALSE".
#pragma once

#include "bridge/CallArguments.h"

#include <string>

// Called by the dispatcher with the page's arguments once the page may call;
// answers the envelope. Raises std::bad_alloc when memory runs out.
std::wstring ExecuteProcess(const CCallArguments &args);
