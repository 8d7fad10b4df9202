// A host started from its registration as each browser starts it: the
// manifest found as the browser finds it, its `path` started the browser's
// way, the caller named as the browser names it.
#pragma once

#include "tests/installer/BrowserRegistry.h"
#include "tests/installer/ManifestFile.h"
#include "tests/nativehost/HostProcess.h"

#include "common/WinHandles.h"

#include <string>
#include <vector>

namespace browsers {

// The first extension ID of the built list of this kind of browser: the
// caller a browser names when the Palomir extension connects.
std::string BuiltCaller(bool chromium);
// What a manifest of this kind of browser must list: each built ID of that
// kind, as that browser names the caller (chrome-extension://ID/, or the
// add-on ID).
std::vector<std::string> ManifestCallers(bool chromium);

class CBrowserStart {
public:
  // Finds the registration and the manifest as `browser` does and starts
  // the host its `path` names: Chrome and Edge through cmd.exe, the pipes
  // named on its command line, with chrome-extension://CALLER/ and
  // --parent-window=0; Firefox directly, inside a job that ends the host
  // when it closes, with the manifest's path and CALLER. An empty caller
  // is the built one. False, with why, when there is nothing to start.
  bool Start(Browser browser, const std::string &caller, std::string &error);
  hosttest::CHostProcess &Host() { return m_host; }
  const Registration &Found() const { return m_found; }
  const HostManifest &Manifest() const { return m_manifest; }

private:
  Registration m_found;
  HostManifest m_manifest;
  UniqueHandle m_job; // closed after the host's end is awaited
  hosttest::CHostProcess m_host;
};

} // namespace browsers
