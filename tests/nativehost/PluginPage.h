// The plug-in in this process, as the test browser runs it on a page: the
// answers that the host program must equal, call for call.
#pragma once

#include "host/browser/BrowserHost.h"

#include <memory>
#include <string>
#include <vector>

namespace hosttest {

class CPluginPage {
public:
  // Loads and embeds the build's plug-in; a failure is reported to the
  // running test and every call then answers "(no plug-in)".
  CPluginPage();
  // The method's answer from a page of `origin`, string arguments given as
  // UTF-8; "(not a string)" for any other kind of answer.
  std::string Call(const std::string &origin, const std::string &method,
                   const std::vector<std::string> &args);

private:
  std::unique_ptr<nphost::PluginLibrary> m_library;
  std::unique_ptr<nphost::PluginInstance> m_instance;
};

} // namespace hosttest
