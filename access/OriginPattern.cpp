// List entries and the match of a page's origin against one.
#include "access/OriginPattern.h"

#include "access/OriginSyntax.h"

#include <utility>

namespace {

// The text that opens a wildcard host; PatternFault strips it so that only the rest is checked
// against the host grammar.
constexpr std::string_view kWildcardLabel = "*.";

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Folds ASCII case only, with no locale, so a page's "Example.COM" matches an entry "example.com".
bool EqualWithoutCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i]))
      return false;
  return true;
}

// A host whose last label is a number is an IP address, never a name under a
// wildcard.
bool IsAddress(std::string_view host) {
  const std::string_view last = host.substr(host.rfind('.') + 1);
  return last.find_first_not_of("0123456789") == std::string_view::npos;
}

const char *AuthorityFault(std::string_view authority) {
  if (authority.find_first_of("/?#\\") != std::string_view::npos)
    return "a path";
  if (authority.find('@') != std::string_view::npos)
    return "a user";
  return nullptr;
}

// Why `entry` is no pattern; null when it is one, with `pattern` filled.
const char *PatternFault(std::string_view entry, OriginPattern &pattern) {
  if (entry.empty())
    return "an empty entry";
  if (entry == "*")
    return "a bare *";
  if (entry.substr(0, kHttpsPrefix.size()) != kHttpsPrefix)
    return "not https://";
  const std::string_view authority = entry.substr(kHttpsPrefix.size());
  if (const char *fault = AuthorityFault(authority))
    return fault;
  std::string_view host;
  std::string_view portText;
  bool hasPort = false;
  SplitHostPort(authority, host, portText, hasPort);
  const bool wildcard = host.substr(0, kWildcardLabel.size()) == kWildcardLabel;
  if (wildcard)
    host.remove_prefix(kWildcardLabel.size());
  if (host == "*" || (wildcard && host.empty()))
    return "a bare *";
  if (host.find('*') != std::string_view::npos)
    return "a wildcard anywhere but the first label";
  // Passes false, so an entry must be lower case, unlike the page's own text.
  if (const char *fault = HostFault(host, false))
    return fault;
  uint16_t port = 0;
  // A colon with nothing after it still sets hasPort, and the empty digits are refused.
  if (hasPort)
    if (const char *fault = PortFault(portText, port))
      return fault;
  pattern.host.assign(host.data(), host.size());
  pattern.port = port;
  pattern.wildcard = wildcard;
  return nullptr;
}

} // namespace

bool ParseOriginPattern(std::string_view entry, OriginPattern &pattern,
                        std::string &reason) {
  // Parses into a local so that a refused entry leaves the caller's pattern untouched.
  OriginPattern parsed;
  if (const char *fault = PatternFault(entry, parsed)) {
    reason = fault;
    return false;
  }
  pattern = std::move(parsed);
  return true;
}

bool OriginMatches(const PageOrigin &origin, const OriginPattern &pattern) {
  // An entry without a port (0) matches only an origin without one, and ":8443" matches only
  // ":8443".
  if (origin.port != pattern.port)
    return false;
  const std::string_view host = origin.host;
  if (!pattern.wildcard)
    return EqualWithoutCase(host, pattern.host);
  // One or more whole labels, then a dot, then the pattern's host.
  if (host.size() < pattern.host.size() + 2 || IsAddress(host))
    return false;
  // For pattern "example.com" (11) and host "a.example.com" (13): 13 >= 13, dot = 13 - 11 - 1 = 1,
  // host[1] is '.', and the rest matches. "example.com" itself is too short, so it never matches
  // its own wildcard.
  const std::size_t dot = host.size() - pattern.host.size() - 1;
  return host[dot] == '.' &&
         EqualWithoutCase(host.substr(dot + 1), pattern.host);
}
