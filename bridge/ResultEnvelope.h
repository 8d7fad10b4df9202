// The one-line JSON answer of every method call, the same text through either
// door.
#pragma once

#include "bridge/StatusTable.h"

#include <string>

// {"result": "<text>", "status": <code>, "description": "<message>"}; neither
// text is escaped. Raises std::bad_alloc when memory runs out, never cutting
// the answer short.
std::wstring BuildResultEnvelope(const std::wstring &resultText,
                                 const ApiStatus &status);
