// Which program paths ExecuteProcess may open at all: the rule is decided on
// the text alone, before anything touches the file system or the network.
#pragma once

#include <string>

// True when both the page's path and its full form (GetFullPathNameW) stay on
// a drive letter: "X:\..." or "\\?\X:\...". Refused: any server or device
// name in any spelling ("\\server\share", "//server/share", "\\?\UNC\",
// "\\.\", "\\?\GLOBALROOT\", "\??\"), a colon after the drive (alternate data
// streams), a '?' outside the "\\?\" prefix, and embedded NULs. Pure.
bool IsLocalDrivePath(const std::wstring &given, const std::wstring &full);

// True when the name ends in ".bat" or ".cmd" in any letter case, also
// followed by dots or blanks (which Windows strips): CreateProcessW hands
// such a file to the command interpreter, whatever it holds. Pure.
bool NamesBatchFile(const std::wstring &path);

// The full path of given (GetFullPathNameW, which reads no file), or empty
// when there is none or it is longer than any path Windows can open.
std::wstring FullPathOf(const std::wstring &given);

// The full path to examine and start in place of the page's path, or empty
// when that path is refused: not on a local drive, or a batch file.
std::wstring ProgramPathToStart(const std::wstring &given);
