// A native messaging host's manifest, read as the browsers read it: one JSON
// object in UTF-8, with the members each kind of browser requires.
#pragma once

#include <string>
#include <vector>

namespace browsers {

struct HostManifest {
  std::string name;
  std::string description;
  std::wstring path; // the host program
  std::string type;
  // allowed_origins for Chromium browsers, allowed_extensions for Firefox.
  std::vector<std::string> allowed;
  // What a browser would refuse, or what is more than the installers write;
  // empty when the manifest is fit.
  std::string fault;
};

// A file's bytes (a manifest, a host program), at most 1 MiB; false when it
// cannot be read whole.
bool ReadWholeFile(const std::wstring &file, std::string &bytes);

// Reads `file` as a Chromium browser (allowed_origins) or Firefox
// (allowed_extensions) would: exactly name, description, path, type and the
// list, each a text (the list of texts), nothing else.
HostManifest ReadManifest(const std::wstring &file, bool chromium);

} // namespace browsers
