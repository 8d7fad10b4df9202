// One request of the host's browser extension, as the door read it:
//   {"id": ID, "origin": TEXT, "method": TEXT, "args": [VALUE, ...]}
#pragma once

#include "bridge/CallArguments.h"

#include <string>
#include <vector>

// The request's id, echoed in its answer: a string or an integer as given.
struct RequestId {
  enum class Kind {
    None, // not read: the answer's id is null
    String,
    Integer,
  };
  Kind kind = Kind::None;
  std::string text; // the string's UTF-8 text, or the integer in decimal
};

struct RequestArgument {
  CallArgument::Type type = CallArgument::Type::Void;
  std::string text; // a String's UTF-8 text, NULs included
};

struct Request {
  RequestId id;
  std::string origin;
  std::string method;
  std::vector<RequestArgument> args;
};

// The request's arguments as the core reads them.
class CRequestArguments : public CCallArguments {
public:
  explicit CRequestArguments(const std::vector<RequestArgument> &args)
      : m_args(args) {}
  std::size_t Count() const override { return m_args.size(); }
  CallArgument At(std::size_t index) const override {
    return CallArgument{m_args[index].type, m_args[index].text};
  }

private:
  const std::vector<RequestArgument> &m_args;
};
