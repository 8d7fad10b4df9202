// Asks the browser for the origin of an instance's document.
#pragma once

#include "access/PageOrigin.h"
#include "bridge/NpapiTypes.h"

// Calls NPN_GetValue(NPNVdocumentOrigin) and parses the text strictly
// (PageOrigin.h) while it is held; the browser's block is freed with
// NPN_MemFree on every path. False when the instance is gone (null), the
// browser answers an error or no text, or the text is no serialised origin.
bool ReadDocumentOrigin(NPP instance, PageOrigin &origin);
