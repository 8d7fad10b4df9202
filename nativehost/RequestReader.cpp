// The SAX handler behind ReadRequest: a small state machine over the reader's
// events, which stops the reader at the first event that breaks the shape.
#include "nativehost/RequestReader.h"

#include "nativehost/JsonAllocator.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cinttypes>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxDepth = 16;

// A text the reader decoded is UTF-8 already (validated, or encoded from an
// escape); an escape may still have named a lone surrogate, which it encodes
// as ED A0..BF: no character.
bool IsText(const char *text, std::size_t length) {
  for (std::size_t i = 0; i + 1 < length; ++i)
    if (static_cast<unsigned char>(text[i]) == 0xED &&
        static_cast<unsigned char>(text[i + 1]) >= 0xA0)
      return false;
  return true;
}

bool HasNul(const char *text, std::size_t length) {
  return std::char_traits<char>::find(text, length, '\0') != nullptr;
}

enum class Member { None, Id, Origin, Method, Args };

Member MemberNamed(std::string_view key) {
  if (key == "id")
    return Member::Id;
  if (key == "origin")
    return Member::Origin;
  if (key == "method")
    return Member::Method;
  if (key == "args")
    return Member::Args;
  return Member::None;
}

class RequestHandler
    : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RequestHandler> {
public:
  explicit RequestHandler(Request &request) : m_request(request) {}

  // Every member came, each once.
  bool Complete() const {
    return m_seen.size() == 4 && m_idRead && m_depth == 0;
  }

  // Depth 1 is the request; depth 2 a member's container, which only args
  // may be (an array); deeper ones sit inside args.
  bool StartObject() {
    if (!Enter() || m_depth == 2)
      return false;
    if (m_depth == 1)
      return true;
    m_keys.emplace_back();
    return NestedValue();
  }
  bool Key(const char *text, rapidjson::SizeType length, bool) {
    if (!IsText(text, length))
      return false;
    const std::string_view key(text, length);
    if (m_depth == 1) {
      if (HasNul(text, length))
        return false;
      m_member = MemberNamed(key);
      if (m_member == Member::None || !m_seen.insert(m_member).second) {
        // Of two ids, neither is the request's.
        if (m_member == Member::Id)
          m_request.id = RequestId();
        return false;
      }
      return true;
    }
    return m_keys.back().insert(std::string(key)).second;
  }
  bool EndObject(rapidjson::SizeType) {
    if (m_depth > 2)
      m_keys.pop_back();
    --m_depth;
    return true;
  }
  bool StartArray() {
    if (!Enter())
      return false;
    if (m_depth == 2 && m_member == Member::Args)
      return true;
    if (m_depth == 1 || (m_depth == 2 && m_member != Member::Args))
      return false;
    m_keys.emplace_back();
    return NestedValue();
  }
  bool EndArray(rapidjson::SizeType) {
    if (m_depth > 2)
      m_keys.pop_back();
    --m_depth;
    return true;
  }

  bool String(const char *text, rapidjson::SizeType length, bool) {
    if (!IsText(text, length))
      return false;
    if (m_depth == 1) {
      if (HasNul(text, length))
        return false;
      std::string value(text, length);
      switch (m_member) {
      case Member::Id:
        return ReadId(RequestId::Kind::String, std::move(value));
      case Member::Origin:
        m_request.origin = std::move(value);
        return true;
      case Member::Method:
        m_request.method = std::move(value);
        return true;
      default:
        return false;
      }
    }
    if (m_depth == 2) {
      m_request.args.push_back(RequestArgument{CallArgument::Type::String,
                                               std::string(text, length)});
      return true;
    }
    return m_depth > 2;
  }
  bool Null() { return Scalar(CallArgument::Type::Null); }
  bool Bool(bool) { return Scalar(CallArgument::Type::Bool); }
  bool Double(double) { return Scalar(CallArgument::Type::Number); }
  bool Int(int value) { return Integer(static_cast<int64_t>(value)); }
  bool Int64(int64_t value) { return Integer(value); }
  bool Uint(unsigned value) { return Unsigned(value); }
  bool Uint64(uint64_t value) { return Unsigned(value); }

private:
  bool Enter() { return ++m_depth <= kMaxDepth; }

  // The first event of an object or array inside args: one argument, which
  // no script value could be.
  bool NestedValue() {
    if (m_depth == 3)
      m_request.args.push_back(
          RequestArgument{CallArgument::Type::Unrepresentable, std::string()});
    return true;
  }

  bool Scalar(CallArgument::Type type) {
    if (m_depth == 2) {
      m_request.args.push_back(RequestArgument{type, std::string()});
      return true;
    }
    return m_depth > 2;
  }

  bool ReadId(RequestId::Kind kind, std::string text) {
    m_request.id.kind = kind;
    m_request.id.text = std::move(text);
    m_idRead = true;
    return true;
  }

  bool Integer(int64_t value) {
    if (m_depth == 1 && m_member == Member::Id) {
      char digits[24];
      std::snprintf(digits, sizeof digits, "%" PRId64, value);
      return ReadId(RequestId::Kind::Integer, digits);
    }
    return Scalar(CallArgument::Type::Number);
  }
  bool Unsigned(uint64_t value) {
    if (m_depth == 1 && m_member == Member::Id) {
      char digits[24];
      std::snprintf(digits, sizeof digits, "%" PRIu64, value);
      return ReadId(RequestId::Kind::Integer, digits);
    }
    return Scalar(CallArgument::Type::Number);
  }

  Request &m_request;
  std::size_t m_depth = 0;
  Member m_member = Member::None;
  std::set<Member> m_seen;
  bool m_idRead = false;
  // The keys of each object open inside args (an empty set for an array).
  std::vector<std::set<std::string>> m_keys;
};

} // namespace

bool ReadRequest(std::string_view json, Request &request) {
  request = Request();
  RequestHandler handler(request);
  CJsonAllocator allocator;
  rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, CJsonAllocator>
      reader(&allocator);
  rapidjson::MemoryStream stream(json.data(), json.size());
  const rapidjson::ParseResult parsed =
      reader.Parse<rapidjson::kParseValidateEncodingFlag |
                   rapidjson::kParseIterativeFlag>(stream, handler);
  return !parsed.IsError() && handler.Complete();
}
