// Every rule that ExecuteProcess applies before it starts a program, in its
// order, and which one refused: the command starts only what passes them all,
// and the vendor's command (tools/) says why a file would not start.
#pragma once

#include "common/WinHandles.h"
#include "launcher/SignatureVerdict.h"

#include <string>

enum class ProgramRule {
  Starts,
  NotOnALocalDrive,        // a server, a device, a stream (ProgramPath.h)
  BatchFileName,           // a .bat or .cmd name, which starts cmd.exe
  CannotOpen,              // no such file, or it cannot be read
  NotAFileOnDisk,          // a device or a pipe
  NotAProgram,             // no PE image, not executable, or a library
  NotSigned,               // no certificate table
  BytesBesideTheSignature, // more than the signature in or after its table
  Signature,               // refused by the publisher check: see signature
};

struct ProgramVerdict {
  ProgramRule rule = ProgramRule::Starts;
  SignatureVerdict signature; // judged when the file got that far
  std::wstring path;          // the full path judged: the one to start
  // The file, open for reading and denying writing and deletion to everyone
  // else from before the checks until the verdict goes: the file started is
  // the file checked.
  UniqueFileHandle held;
};

// Judges the page's path: on its text alone first (nothing touches the file
// system or the network for a refused path), then the held file's kind, its
// layout and its signature (FileSigner.h, signed by ExpectedSignerName).
ProgramVerdict JudgeProgram(const std::wstring &given);
