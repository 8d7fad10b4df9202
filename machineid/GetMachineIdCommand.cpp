// The GetMachineID method over FetchMachineId and the result envelope.
#include "machineid/GetMachineIdCommand.h"

#include "bridge/ResultEnvelope.h"
#include "bridge/StatusTable.h"
#include "machineid/FetchMachineId.h"

std::wstring HandleGetMachineID() {
  std::wstring errorText;
  const std::wstring machineId = FetchMachineId(errorText);
  if (!machineId.empty())
    return BuildResultEnvelope(machineId, StatusSuccess());
  return BuildResultEnvelope(errorText, StatusUnknownError());
}
