// The origins an administrator adds by machine policy: the REG_MULTI_SZ value
// AllowedOrigins under HKLM\SOFTWARE\Policies\Palomir\Plugin, where group
// policy writes it. Read on every call; the user's hive is never read.
#pragma once

#include <string>
#include <vector>

// The value's entries as ASCII texts, in order. An entry with a character
// outside ASCII comes back empty, which no parser accepts. No key, no value,
// a value of another type or one that cannot be read give no entries.
std::vector<std::string> ReadPolicyOrigins();

// The entries of a multi-string value's UTF-16 units, as ReadPolicyOrigins
// gives them: split at NULs up to the first empty entry, the last one counted
// even without its terminators, an entry holding any unit outside ASCII
// empty.
std::vector<std::string> SplitPolicyValue(const std::wstring &units);
