// List entries and the match of a page's origin against one.
#include "access/OriginPattern.h"

#include "access/OriginSyntax.h"

namespace {

constexpr std::string_view kWildcardLabel = "*.";

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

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

} // namespace

bool ParseOriginPattern(std::string_view entry, OriginPattern &pattern,
                        std::string &reason) {
  const char *fault = nullptr;
  std::string_view host;
  std::string_view portText;
  bool hasPort = false;
  uint16_t port = 0;
  bool wildcard = false;
  if (entry == "*") {
    fault = "a bare *";
  } else if (entry.substr(0, kHttpsPrefix.size()) != kHttpsPrefix) {
    fault = entry.empty() ? "an empty entry" : "not https://";
  } else if (!(fault = AuthorityFault(entry.substr(kHttpsPrefix.size())))) {
    SplitHostPort(entry.substr(kHttpsPrefix.size()), host, portText, hasPort);
    wildcard = host.substr(0, kWildcardLabel.size()) == kWildcardLabel;
    if (wildcard)
      host.remove_prefix(kWildcardLabel.size());
    if (host == "*" || (host.empty() && wildcard))
      fault = "a bare *";
    else if (host.find('*') != std::string_view::npos)
      fault = "a wildcard anywhere but the first label";
    else if (!(fault = HostFault(host, false)) && hasPort)
      fault = PortFault(portText, port);
  }
  if (fault) {
    reason = fault;
    return false;
  }
  pattern.host.assign(host.data(), host.size());
  pattern.port = port;
  pattern.wildcard = wildcard;
  return true;
}

bool OriginMatches(const PageOrigin &origin, const OriginPattern &pattern) {
  if (origin.port != pattern.port)
    return false;
  const std::string_view host = origin.host;
  if (!pattern.wildcard)
    return EqualWithoutCase(host, pattern.host);
  // One or more whole labels, then a dot, then the pattern's host.
  if (host.size() < pattern.host.size() + 2 || IsAddress(host))
    return false;
  const std::size_t dot = host.size() - pattern.host.size() - 1;
  return host[dot] == '.' &&
         EqualWithoutCase(host.substr(dot + 1), pattern.host);
}
