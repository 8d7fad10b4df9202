// The host and port grammar that a page's origin and a list entry share.
#pragma once

#include <cstdint>
#include <string_view>

// Why `host` is no host of ASCII letters, digits, '-' and '.' with no empty
// label and no trailing dot; null when it is one. Upper-case letters are a
// fault only where `upperCaseAllowed` is false (a list is written lower-case).
const char *HostFault(std::string_view host, bool upperCaseAllowed);

// Why `digits` is no port as a serialised origin writes it (1-65535, no
// leading zero, never the default 443); null when it is one, with `port` set.
const char *PortFault(std::string_view digits, uint16_t &port);

// Splits "HOST" or "HOST:PORT" at its first colon; `hasPort` says whether
// there was one.
void SplitHostPort(std::string_view authority, std::string_view &host,
                   std::string_view &port, bool &hasPort);

constexpr std::string_view kHttpsPrefix = "https://";
