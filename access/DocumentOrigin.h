// Asks the browser for the origin of an instance's document.
#pragma once

#include "bridge/NpapiTypes.h"

#include <functional>
#include <string_view>

// Calls NPN_GetValue(NPNVdocumentOrigin) and hands the text, while it is still
// held, to `use`; the browser's block is freed with NPN_MemFree on every path.
// False, without calling `use`, when the instance is gone (null), the browser
// answers an error or no text, or the text is longer than any origin.
bool WithDocumentOrigin(NPP instance,
                        const std::function<bool(std::string_view)> &use);
