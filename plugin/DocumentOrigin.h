// The plug-in's door to the page's origin: asks the browser for the origin of
// an instance's document.
#pragma once

#include "core/PageOriginSource.h"
#include "npapi/BrowserFuncs.h"
#include "npapi/NpapiTypes.h"

class CDocumentOrigin : public CPageOriginSource {
public:
  explicit CDocumentOrigin(NPP instance) : m_instance(instance) {}

  // Calls NPN_GetValue(NPNVdocumentOrigin) and gives the text up to its NUL;
  // the browser's block is held until this source is destroyed and freed with
  // NPN_MemFree on every path. False when the instance is gone (null) or the
  // browser answers an error or no text. A text longer than any origin is
  // given only as far as the core refuses it.
  bool Read(std::string_view &text) override;

private:
  NPP m_instance;
  UniqueBrowserBlock m_block;
};
