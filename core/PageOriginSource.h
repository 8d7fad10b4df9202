// Where the core gets the calling page's origin from: each door knows how its
// transport names the page, the core alone judges the text.
#pragma once

#include <string_view>

class CPageOriginSource {
public:
  virtual ~CPageOriginSource() = default;
  // The page's origin text as the door received it, whole: a door never cuts
  // it short. False when the door has no text for the page (the browser gave
  // none, or an error). The text stays valid while the source lives. Asked at
  // most once a call, and only for a name that is a method.
  virtual bool Read(std::string_view &text) = 0;
};
