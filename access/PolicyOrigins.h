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
