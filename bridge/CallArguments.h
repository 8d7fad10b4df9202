// The arguments of one method call as the commands read them, whatever door
// the call came through: each door presents what it received without copying
// it, and a command reads no argument beyond the count.
#pragma once

#include <cstddef>
#include <string_view>

// One argument. Only a string's text is read by the commands; the other types
// are told apart so that a command can refuse them.
struct CallArgument {
  enum class Type {
    Void,
    Null,
    Bool,
    Number,
    String,
    Object,
    // A value that no script argument could be (a JSON object or array where
    // the host's door expects a scalar): the call is refused as bad input,
    // after the page's origin was judged.
    Unrepresentable,
  };
  Type type = Type::Void;
  std::string_view text; // a String's UTF-8 bytes as passed, NULs included
};

class CCallArguments {
public:
  virtual ~CCallArguments() = default;
  virtual std::size_t Count() const = 0;
  // index < Count(). The text stays valid while the arguments do.
  virtual CallArgument At(std::size_t index) const = 0;
};
