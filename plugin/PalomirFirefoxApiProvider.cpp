// The plug-in's door to the core's dispatch: the browser's variants and the
// document's origin in, the envelope stored into the result.
#include "plugin/PalomirFirefoxApiProvider.h"

#include "core/MethodDispatch.h"
#include "plugin/DocumentOrigin.h"
#include "plugin/VariantArguments.h"
#include "plugin/VariantString.h"

namespace {

// Storing the failure answer can itself run out of memory; nothing may leave
// towards the browser, so the result then stays as it was (void).
void AnswerUnknownError(NPVariant *result) noexcept {
  try {
    SetVariantString(FailureEnvelope(), result);
  } catch (...) {
  }
}

} // namespace

bool CPalomirFirefoxApiProvider::DispatchMethod(NPP instance,
                                                const NPUTF8 *name,
                                                const NPVariant *args,
                                                uint32_t argCount,
                                                NPVariant *result) {
  if (result == nullptr)
    return true;
  if (name == nullptr) {
    AnswerUnknownError(result);
    return true;
  }
  CDocumentOrigin origin(instance);
  const CVariantArguments arguments(args, argCount);
  std::wstring envelope;
  const DispatchOutcome outcome =
      ::DispatchMethod(name, origin, arguments, envelope);
  // A variant can carry any argument: BadArguments never comes from here.
  if (outcome == DispatchOutcome::NoSuchMethod ||
      outcome == DispatchOutcome::BadArguments)
    return true;
  if (outcome == DispatchOutcome::Answered) {
    try {
      SetVariantString(envelope, result);
      return true;
    } catch (...) {
    }
  }
  AnswerUnknownError(result);
  return false;
}
