// The test browser's reading of the host door's answers: exactly
// {"id": ID, "envelope": TEXT}, nothing else.
#pragma once

#include <string>

namespace nphost {

struct DoorAnswer {
  std::string id;       // as compact JSON: null, an integer or a string
  std::string envelope; // the member's text, unescaped
};

// True when `text` is one JSON object, valid UTF-8, of exactly the members id
// (null, an integer or a string) and envelope (a string), in that order.
bool ParseDoorAnswer(const std::string &text, DoorAnswer &answer,
                     std::string &why);

} // namespace nphost
