// Building the program path and command line of ExecuteProcess.
#include "launcher/CommandLine.h"

#include "bridge/TextConversion.h"

#include <algorithm>

namespace {

std::string ArgumentText(const NPVariant &arg) {
  const NPString &text = arg.value.stringValue;
  if (text.UTF8Characters == nullptr)
    return std::string();
  const char *begin = text.UTF8Characters;
  const char *end = std::find(begin, begin + text.UTF8Length, '\0');
  return std::string(begin, end);
}

} // namespace

bool HasProgramArguments(const NPVariant *args, uint32_t argCount) {
  return args != nullptr && argCount >= 2 &&
         args[0].type == NPVariantType_String &&
         args[1].type == NPVariantType_String;
}

bool BuildCommandLine(const NPVariant *args, ProgramCommandLine &built) {
  const std::string path = ArgumentText(args[0]);
  const std::string arguments = ArgumentText(args[1]);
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
