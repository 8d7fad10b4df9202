// Host and port syntax, checked by hand: no locale, no allocation.
#include "access/OriginSyntax.h"

namespace {

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

const char *HostFault(std::string_view host, bool upperCaseAllowed) {
  if (host.empty())
    return "no host";
  // Starts true, so a leading dot is reported as an empty label. "a..b" is caught the same way,
  // and "a." falls through to the trailing-dot answer after the loop.
  bool labelEmpty = true;
  for (const char c : host) {
    if (c == '.') {
      if (labelEmpty)
        return "an empty label";
      labelEmpty = true;
      continue;
    }
    if (IsUpper(c) && !upperCaseAllowed)
      return "upper case in the host";
    if (!IsLower(c) && !IsUpper(c) && !IsDigit(c) && c != '-')
      return "a character other than a-z, 0-9, '-' and '.' in the host";
    labelEmpty = false;
  }
  return labelEmpty ? "a trailing dot" : nullptr;
}

const char *PortFault(std::string_view digits, uint16_t &port) {
  // At most five digits bounds the value at 99999, so the accumulation below cannot overflow.
  if (digits.empty() || digits.size() > 5)
    return "a port out of 1-65535";
  unsigned long value = 0;
  for (const char c : digits) {
    if (!IsDigit(c))
      return "a port out of 1-65535";
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  // "0" fails here as out of range before the leading-zero test is reached; "080" passes this test
  // and fails the next one.
  if (value == 0 || value > 65535)
    return "a port out of 1-65535";
  if (digits[0] == '0')
    return "a port with a leading zero";
  if (value == 443)
    return "the default port 443, which an origin never names";
  port = static_cast<uint16_t>(value);
  return nullptr;
}

void SplitHostPort(std::string_view authority, std::string_view &host,
                   std::string_view &port, bool &hasPort) {
  // Splits at the first colon only: "h:1:2" gives the port "1:2", which PortFault refuses for its
  // non-digit.
  const std::size_t colon = authority.find(':');
  hasPort = colon != std::string_view::npos;
  host = authority.substr(0, colon);
  port = hasPort ? authority.substr(colon + 1) : std::string_view();
}
