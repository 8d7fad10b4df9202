// The host's answer to one request: {"id": ID, "envelope": TEXT}, where TEXT
// is the envelope exactly as the plug-in answers it.
#pragma once

#include "nativehost/Request.h"

#include <string>

// The answer's JSON, as UTF-8: the id as the request gave it (a string, an
// integer), or null when it could not be read. Raises std::bad_alloc when
// memory runs out or the envelope cannot be converted.
std::string AnswerText(const RequestId &id, const std::wstring &envelope);

// The answer when nothing more can be built: id null and the envelope of an
// unknown error (status 9999); a constant, so that it needs no memory.
extern const char kFailureAnswer[];
