// The one dispatch behind both doors: a method by its exact name, the page's
// origin judged before any work, then the command; and the answers for a
// refused page, bad arguments and a command that raised. A door converts its
// transport's call into these terms and delivers the envelope; it decides
// nothing that this dispatch decides.
#pragma once

#include "bridge/CallArguments.h"
#include "core/PageOriginSource.h"

#include <string>
#include <string_view>

enum class DispatchOutcome {
  // `envelope` holds the answer: the command's, or status 1510 for a page
  // that may not call (whatever its arguments).
  Answered,
  // The name is no method (names are case-sensitive): nothing ran, and the
  // origin was not asked.
  NoSuchMethod,
  // The page may call, but an argument is Unrepresentable: no command ran.
  BadArguments,
  // Something raised (memory ran out, say): `envelope` holds the failure
  // answer, an empty result with status 9999, or is empty when even that
  // could not be built.
  Failed,
};

// Raises nothing.
DispatchOutcome DispatchMethod(std::string_view name, CPageOriginSource &origin,
                               const CCallArguments &args,
                               std::wstring &envelope) noexcept;

// The failure answer of Failed, for a door whose own conversion raised.
// Raises std::bad_alloc when it cannot be built.
std::wstring FailureEnvelope();
