// The host's own reading of a plug-in answer: a strict JSON parse that accepts
// only the one-line envelope of exactly the members result, status and
// description, so a soak or a random driver can tell a good answer from any
// other text.
#pragma once

#include <cstdint>
#include <string>

namespace nphost {

struct Envelope {
  std::string result; // the member's value, unescaped, as UTF-8
  int64_t status = 0;
  std::string description;
};

// The statuses an answer may carry: the commands' (0, 9999, 1510), or those
// and the host program's answers to bad input (9002, 9003, 9004, each with an
// empty result).
enum class Statuses { Commands, WithBadInput };

// True when `text` is valid UTF-8 holding one JSON object whose members are
// exactly "result" (a string), "status" (an integer) and "description" (a
// string), in that order, with status 0 described as "success", 9999 as
// "unknown error" or 1510 as "Insufficient Permissions for action" (and,
// WithBadInput, 9002 "Missing Parameters on method", 9003 "Method not
// implemented", 9004 "API Limit Reached"). Otherwise false, and `why` says
// what was wrong.
bool ParseEnvelope(const std::string &text, Envelope &envelope,
                   std::string &why, Statuses statuses = Statuses::Commands);

} // namespace nphost
