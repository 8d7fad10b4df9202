// The rules of the XP import check.
#include "tests/plugin/XpImports.h"

#include <sstream>
#include <stdexcept>

namespace imagecheck {
namespace {

// Checks the size first so that text.size() - end.size() cannot wrap below zero; for example,
// "free" against "_s" compares the last two characters, "ee", and gives false.
bool EndsWith(const std::string &text, const std::string &end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// compare clamps the count to what text holds, so a text shorter than start compares unequal
// instead of throwing.
bool StartsWith(const std::string &text, const std::string &start) {
  return text.compare(0, start.size(), start) == 0;
}

// Libraries that arrived after XP: API sets (Windows 7) and the universal C
// runtime (Windows 10), which newer toolchains link against.
bool LibraryMissingOnXp(const std::string &library) {
  return StartsWith(library, "api-ms-win-") ||
         StartsWith(library, "ext-ms-win-") || library == "ucrtbase.dll";
}

// Reasons are tried in a fixed order and the first match wins, so every function of a library XP
// lacks gets that library reason, even one on the list; an empty result means XP has the import.
std::string WhyMissing(const std::string &library, const std::string &function,
                       const MissingOnXp &missing) {
  if (LibraryMissingOnXp(library))
    return "XP has no such library";
  if (StartsWith(function, "#"))
    return "imported by ordinal, which cannot be checked";
  // The lookup is case-sensitive, and ReadMissingOnXp lower-cases the list's library names, so a
  // library name in the import table matches only if it is lower case too.
  if (missing.count({library, function}) != 0)
    return "XP does not export it";
  // The suffix rule holds for msvcrt.dll alone: "wcscpy_s" and "_strtod_l" match, "_errno" does
  // not, and user32.dll's "wsprintf_s" passes.
  if (library == "msvcrt.dll" &&
      (EndsWith(function, "_s") || EndsWith(function, "_l")))
    return "XP's msvcrt.dll has no _s or _l functions";
  return {};
}

} // namespace

MissingOnXp ReadMissingOnXp(std::istream &lines) {
  MissingOnXp missing;
  std::string line;
  while (std::getline(lines, line)) {
    // Drops a trailing CR so a CRLF list reads like an LF one; otherwise "GetTickCount64\r" would
    // be stored as a different function name.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream fields(line);
    std::string library, function, extra;
    // Each line must have exactly two whitespace-separated fields: with one field the second read
    // fails, and a third field makes the read of extra succeed; both cases throw.
    if (!(fields >> library >> function) || (fields >> extra))
      throw std::runtime_error("not a 'library function' line: " + line);
    for (char &c : library) // the loader compares library names without case
      c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    // The list is a set, so a repeated line collapses into one entry.
    missing.emplace(library, function);
  }
  return missing;
}

std::vector<std::string> ImportsMissingOnXp(const ImportTable &imports,
                                            const MissingOnXp &missing) {
  std::vector<std::string> offenders;
  // Output follows the table's own iteration order of libraries and then functions, with at most
  // one line per import.
  for (const auto &[library, functions] : imports) {
    for (const std::string &function : functions) {
      const std::string why = WhyMissing(library, function, missing);
      if (!why.empty())
        offenders.push_back(library + " " + function + ": " + why);
    }
  }
  return offenders;
}

} // namespace imagecheck
