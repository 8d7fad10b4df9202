// Answers read back through RapidJSON's document, its id written again in
// compact form for comparison.
#include "host/runs/DoorAnswer.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace nphost {

// Fills `answer` only on success. On each refusal it sets `why` to a short reason, returns false,
// and leaves `answer` as it was.
bool ParseDoorAnswer(const std::string &text, DoorAnswer &answer,
                     std::string &why) {
  rapidjson::Document document;
  document.Parse<rapidjson::kParseValidateEncodingFlag>(text.data(),
                                                        text.size());
  if (document.HasParseError() || !document.IsObject()) {
    why = "no JSON object";
    return false;
  }
  if (document.MemberCount() != 2) {
    why = std::to_string(document.MemberCount()) + " members";
    return false;
  }
  const auto first = document.MemberBegin();
  const auto second = first + 1;
  // The order of members matters here: {"envelope":…,"id":…} is refused. RapidJSON keeps repeated
  // names, so {"id":1,"id":2} also fails on this check.
  if (std::string(first->name.GetString()) != "id" ||
      std::string(second->name.GetString()) != "envelope") {
    why = "members other than id and envelope";
    return false;
  }
  const rapidjson::Value &id = first->value;
  // Only integers that fit int64 or uint64 pass. A number such as 1.5 or 1e400 parses as a double
  // and is refused.
  if (!id.IsNull() && !id.IsString() && !id.IsInt64() && !id.IsUint64()) {
    why = "an id that is no string, integer or null";
    return false;
  }
  if (!second->value.IsString()) {
    why = "an envelope that is no string";
    return false;
  }
  // Writing the id back in compact form gives text that can be compared with an expected id: the
  // integer 7 comes back as 7, and the string r12 comes back with its quotes.
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  id.Accept(writer);
  answer.id.assign(buffer.GetString(), buffer.GetSize());
  answer.envelope.assign(second->value.GetString(),
                         second->value.GetStringLength());
  return true;
}

} // namespace nphost
