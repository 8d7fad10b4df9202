// Building the program path and command line of ExecuteProcess.
#include "launcher/CommandLine.h"

#include "bridge/TextConversion.h"

#include <string_view>

namespace {

std::string ArgumentText(const CallArgument &arg) {
  const std::string_view text = arg.text.substr(0, arg.text.find('\0'));
  return std::string(text.data(), text.size());
}

} // namespace

bool HasProgramArguments(const CCallArguments &args) {
  return args.Count() >= 2 && args.At(0).type == CallArgument::Type::String &&
         args.At(1).type == CallArgument::Type::String;
}

bool BuildCommandLine(const CCallArguments &args, ProgramCommandLine &built) {
  const std::string path = ArgumentText(args.At(0));
  const std::string arguments = ArgumentText(args.At(1));
  built.programPath = Utf8ToWide(path);
  const std::wstring argumentText = Utf8ToWide(arguments);
  // A text the converter gave nothing for (it failed) would start the program
  // with less than the page asked for: its arguments dropped, say.
  if ((built.programPath.empty() && !path.empty()) ||
      (argumentText.empty() && !arguments.empty()))
    return false;
  built.commandLine = built.programPath + L' ' + argumentText;
  return true;
}
