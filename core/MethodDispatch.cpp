// Method dispatch by name, after the page's origin is checked, with the
// catch-all that keeps exceptions inside the core.
#include "core/MethodDispatch.h"

#include "access/OriginCheck.h"
#include "bridge/ResultEnvelope.h"
#include "bridge/StatusTable.h"
#include "launcher/ExecuteProcessCommand.h"
#include "machineid/GetMachineIdCommand.h"

namespace {

enum class Method { None, GetMachineID, ExecuteProcess };

Method MethodNamed(std::string_view name) {
  if (name == "GetMachineID")
    return Method::GetMachineID;
  if (name == "ExecuteProcess")
    return Method::ExecuteProcess;
  return Method::None;
}

bool PageMayCall(CPageOriginSource &origin) {
  std::string_view text;
  return origin.Read(text) && OriginMayCall(text);
}

// The same answer whatever the page passed: only its origin was looked at.
std::wstring RefusedEnvelope(Method method) {
  return BuildResultEnvelope(method == Method::ExecuteProcess ? L"FALSE" : L"",
                             StatusInsufficientPermissions());
}

bool Representable(const CCallArguments &args) {
  for (std::size_t i = 0; i < args.Count(); ++i)
    if (args.At(i).type == CallArgument::Type::Unrepresentable)
      return false;
  return true;
}

} // namespace

std::wstring FailureEnvelope() {
  return BuildResultEnvelope(std::wstring(), StatusUnknownError());
}

DispatchOutcome DispatchMethod(std::string_view name, CPageOriginSource &origin,
                               const CCallArguments &args,
                               std::wstring &envelope) noexcept {
  try {
    const Method method = MethodNamed(name);
    if (method == Method::None)
      return DispatchOutcome::NoSuchMethod;
    if (!PageMayCall(origin)) {
      envelope = RefusedEnvelope(method);
      return DispatchOutcome::Answered;
    }
    if (!Representable(args))
      return DispatchOutcome::BadArguments;
    envelope = method == Method::GetMachineID ? HandleGetMachineID()
                                              : ExecuteProcess(args);
    return DispatchOutcome::Answered;
  } catch (...) {
  }
  // Storing the failure answer can itself run out of memory.
  try {
    envelope = FailureEnvelope();
  } catch (...) {
    envelope.clear();
  }
  return DispatchOutcome::Failed;
}
