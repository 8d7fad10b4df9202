// The plug-in's door to a call's arguments: the browser's variants presented
// to the core as they are, without copying.
#pragma once

#include "bridge/CallArguments.h"
#include "npapi/NpapiTypes.h"

#include <cstdint>

class CVariantArguments : public CCallArguments {
public:
  // Reads nothing beyond `count` variants; null `args` counts as none.
  CVariantArguments(const NPVariant *args, uint32_t count)
      : m_args(args), m_count(args != nullptr ? count : 0) {}

  std::size_t Count() const override { return m_count; }
  // A string's text is its UTF8Length bytes (none when its pointer is null).
  CallArgument At(std::size_t index) const override;

private:
  const NPVariant *m_args;
  uint32_t m_count;
};
