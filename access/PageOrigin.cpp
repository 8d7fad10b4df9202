// The strict reading of the browser's origin text.
#include "access/PageOrigin.h"

#include "access/OriginSyntax.h"

bool ParsePageOrigin(std::string_view text, PageOrigin &origin) {
  if (text.substr(0, kHttpsPrefix.size()) != kHttpsPrefix)
    return false;
  std::string_view host;
  std::string_view portText;
  bool hasPort = false;
  SplitHostPort(text.substr(kHttpsPrefix.size()), host, portText, hasPort);
  // Passes true, so upper case is accepted here, unlike in list entries; OriginMatches compares
  // without case.
  if (HostFault(host, true) != nullptr)
    return false;
  uint16_t port = 0;
  if (hasPort && PortFault(portText, port) != nullptr)
    return false;
  // Written only after every check passes, so a refused text leaves `origin` as it was; the port
  // stays 0 when none was given.
  origin.host.assign(host.data(), host.size());
  origin.port = port;
  return true;
}
