// Method dispatch by name, after the page's origin is checked, with the
// catch-all that keeps exceptions out of the browser.
#include "plugin/PalomirFirefoxApiProvider.h"

#include "access/OriginCheck.h"
#include "bridge/ResultEnvelope.h"
#include "bridge/StatusTable.h"
#include "launcher/ExecuteProcessCommand.h"
#include "machineid/GetMachineIdCommand.h"

#include <cstring>

namespace {

// Storing the failure answer can itself run out of memory; nothing may leave
// towards the browser, so the result then stays as it was (void).
void AnswerUnknownError(NPVariant *result) noexcept {
  try {
    SetResultEnvelope(std::wstring(), StatusUnknownError(), result);
  } catch (...) {
  }
}

enum class Method { None, GetMachineID, ExecuteProcess };

Method MethodNamed(const NPUTF8 *name) {
  if (std::strcmp(name, "GetMachineID") == 0)
    return Method::GetMachineID;
  if (std::strcmp(name, "ExecuteProcess") == 0)
    return Method::ExecuteProcess;
  return Method::None;
}

// The same answer whatever the page passed: only its origin was looked at.
void AnswerRefused(Method method, NPVariant *result) {
  SetResultEnvelope(method == Method::ExecuteProcess ? L"FALSE" : L"",
                    StatusInsufficientPermissions(), result);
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
  try {
    const Method method = MethodNamed(name);
    if (method == Method::None)
      return true;
    if (!PageMayCall(instance)) {
      AnswerRefused(method, result);
      return true;
    }
    if (method == Method::GetMachineID)
      return HandleGetMachineID(result);
    ExecuteProcess(args, argCount, result);
    return true;
  } catch (...) {
  }
  AnswerUnknownError(result);
  return false;
}
