// The page's origin against the built list, then the machine policy.
#include "access/OriginCheck.h"

#include "access/BuiltOrigins.h"
#include "access/OriginPattern.h"
#include "access/PageOrigin.h"
#include "access/PolicyOrigins.h"

namespace {

// "https://", a host of at most 253 characters and ":65535", with room to
// spare; anything longer is no origin and is not parsed.
constexpr std::size_t kMaxOriginLength = 512;

// Malformed entries are skipped one by one.
bool Listed(const PageOrigin &origin, std::string_view entry) {
  OriginPattern pattern;
  std::string reason;
  return ParseOriginPattern(entry, pattern, reason) &&
         OriginMatches(origin, pattern);
}

bool OnBuiltList(const PageOrigin &origin) {
  const BuiltOriginList list = BuiltAllowedOrigins();
  for (std::size_t i = 0; i < list.count; ++i)
    if (Listed(origin, list.entries[i]))
      return true;
  return false;
}

bool InPolicy(const PageOrigin &origin) {
  for (const std::string &entry : ReadPolicyOrigins())
    if (Listed(origin, entry))
      return true;
  return false;
}

} // namespace

bool OriginMayCall(std::string_view text) {
  PageOrigin origin;
  return text.size() <= kMaxOriginLength && ParsePageOrigin(text, origin) &&
         (OnBuiltList(origin) || InPolicy(origin));
}
