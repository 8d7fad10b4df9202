// Answers written by RapidJSON's writer, which escapes every text it is given.
#include "nativehost/AnswerWriter.h"

#include "bridge/TextConversion.h"
#include "nativehost/JsonAllocator.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <new>

// Builds the host's answer JSON with a RapidJSON writer over a buffer that uses CJsonAllocator.
// The envelope is converted to UTF-8 and written as a JSON string, so the writer escapes it.
// kFailureAnswer is fixed text that needs no allocation.
const char kFailureAnswer[] =
    R"({"id":null,"envelope":"{\"result\": \"\", \"status\": 9999, \"description\": \"unknown error\"}"})";

std::string AnswerText(const RequestId &id, const std::wstring &envelope) {
  const std::string envelopeText = WideToUtf8(envelope);
  // An empty conversion result is treated as failure, and that includes an empty envelope.
  if (envelopeText.empty())
    throw std::bad_alloc();
  using Buffer =
      rapidjson::GenericStringBuffer<rapidjson::UTF8<>, CJsonAllocator>;
  CJsonAllocator allocator;
  Buffer buffer(&allocator);
  rapidjson::Writer<Buffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                    CJsonAllocator>
      writer(buffer, &allocator);
  writer.StartObject();
  writer.Key("id");
  switch (id.kind) {
  case RequestId::Kind::String:
    writer.String(id.text.data(),
                  static_cast<rapidjson::SizeType>(id.text.size()));
    break;
  case RequestId::Kind::Integer:
    // An integer id is written as its text, with no quotes or escaping.
    writer.RawValue(id.text.data(), id.text.size(), rapidjson::kNumberType);
    break;
  case RequestId::Kind::None:
    // Used when the request's id could not be read.
    writer.Null();
    break;
  }
  writer.Key("envelope");
  writer.String(envelopeText.data(),
                static_cast<rapidjson::SizeType>(envelopeText.size()));
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}
