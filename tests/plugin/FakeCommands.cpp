// The two command entry points the core calls, faked.
#include "tests/plugin/FakeCommands.h"

#include "bridge/ResultEnvelope.h"
#include "launcher/ExecuteProcessCommand.h"
#include "machineid/GetMachineIdCommand.h"

namespace fakecommands {

namespace {
std::wstring AnswerTrue() {
  return BuildResultEnvelope(L"TRUE", StatusSuccess());
}
} // namespace

std::function<std::wstring()> Behaviour = AnswerTrue;

Calls &Seen() {
  static Calls calls;
  return calls;
}

void Reset() {
  Seen() = Calls{};
  Behaviour = AnswerTrue;
}

} // namespace fakecommands

std::wstring HandleGetMachineID() {
  ++fakecommands::Seen().getMachineId;
  return fakecommands::Behaviour();
}

std::wstring ExecuteProcess(const CCallArguments &args) {
  auto &seen = fakecommands::Seen();
  ++seen.executeProcess;
  seen.lastArgs.clear();
  for (std::size_t i = 0; i < args.Count(); ++i)
    seen.lastArgs.push_back(args.At(i));
  return fakecommands::Behaviour();
}
