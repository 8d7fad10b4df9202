// The subject's display name against the publisher's.
#include "launcher/PublisherName.h"

#include <vector>

namespace {

wchar_t FoldAsciiLetter(wchar_t unit) {
  return (unit >= L'A' && unit <= L'Z') ? static_cast<wchar_t>(unit + 32)
                                        : unit;
}

// The subject's simple display name, or empty when it cannot be read.
std::wstring SubjectDisplayName(PCCERT_CONTEXT certificate) {
  const DWORD length = CertGetNameStringW(
      certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
  if (length == 0)
    return std::wstring();
  std::vector<wchar_t> name(length);
  if (CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr,
                         name.data(), length) == 0)
    return std::wstring();
  // The reported length counts the terminator.
  return std::wstring(name.data(), length - 1);
}

} // namespace

bool PublisherNameIs(PCCERT_CONTEXT certificate, const std::wstring &expected) {
  const std::wstring name = SubjectDisplayName(certificate);
  if (name.empty() || name.size() != expected.size())
    return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (FoldAsciiLetter(name[i]) != FoldAsciiLetter(expected[i]))
      return false;
  }
  return true;
}
