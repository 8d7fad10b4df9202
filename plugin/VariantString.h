// How the plug-in's door stores an answer into the call's result variant, in
// memory from the browser.
#pragma once

#include "npapi/NpapiTypes.h"

#include <string>

// Stores the text up to its first NUL as a UTF-8 string variant in a block from
// NPN_MemAlloc (length + 1 bytes, NUL-terminated); an empty text as a string
// with null characters and length 0. When a text cannot be converted or
// NPN_MemAlloc gives nothing, raises std::bad_alloc and leaves result as it
// was.
void SetVariantString(const std::wstring &text, NPVariant *result);
