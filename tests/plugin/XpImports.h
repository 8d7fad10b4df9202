// Whether a library's imports resolve on Windows XP SP2/SP3: XP's loader
// refuses the whole library when one imported function is missing.
#pragma once

#include "tests/plugin/PeFile.h"

#include <istream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace imagecheck {

// (library in lower case, function) pairs that XP does not export.
using MissingOnXp = std::set<std::pair<std::string, std::string>>;

// Reads "library function" lines; blank lines and lines starting with '#' are
// skipped. Throws std::runtime_error on any other line.
MissingOnXp ReadMissingOnXp(std::istream &lines);

// One line per import that XP cannot satisfy, naming the library, the function
// and why: on the list, a bounds-checked or locale form from msvcrt.dll (XP's
// has none), a library XP does not have, or an ordinal that cannot be checked.
std::vector<std::string> ImportsMissingOnXp(const ImportTable &imports,
                                            const MissingOnXp &missing);

} // namespace imagecheck
