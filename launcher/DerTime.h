// The times that time stamps attest, as DER writes them: GeneralizedTime
// (RFC 3161 tokens) and UTCTime or GeneralizedTime (the signing time of an
// older countersignature), always in UTC ("Z").
#pragma once

#include "launcher/Der.h"

#include <windows.h>

// The element's time as a FILETIME (UTC); false for any other element, a
// time without "Z", or a date or hour that does not exist. Fractions of a
// second are kept to the FILETIME's 100 ns. Pure.
bool ReadDerTime(const DerElement &element, FILETIME &time);
