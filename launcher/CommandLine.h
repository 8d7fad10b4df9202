// The program path and the command line that ExecuteProcess builds from the
// script's two string arguments.
#pragma once

#include "bridge/CallArguments.h"

#include <string>

struct ProgramCommandLine {
  std::wstring programPath; // argument 0, converted and otherwise unchanged
  std::wstring commandLine; // the program path, one blank, argument 1
};

// True when at least two arguments arrived and the first two are strings;
// nothing beyond the count is read.
bool HasProgramArguments(const CCallArguments &args);

// Takes each argument's text up to its first NUL byte, converts it from UTF-8,
// and joins them with exactly one blank. No quotes are added and nothing is
// trimmed or escaped. False when a non-empty text could not be converted. args
// must hold two strings (see HasProgramArguments).
bool BuildCommandLine(const CCallArguments &args, ProgramCommandLine &built);
