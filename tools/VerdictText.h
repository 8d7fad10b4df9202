// The plug-in's verdict on a program, in words for the vendor: which rule
// refuses it and in which part of its signature, or, for one that starts,
// until when.
#pragma once

#include "launcher/ProgramVerdict.h"

#include <windows.h>

#include <string>

// One line: "starts: ..." or "refused: ...".
std::string VerdictText(const ProgramVerdict &verdict);

// The rule, in words ("a time stamp's authority is not trusted for ...").
const char *SignatureRuleText(SignatureRule rule);

// "the time stamp (RFC 3161) of the nested signature", or "the signature".
std::string SignedPartText(const std::vector<SignedPart> &where);

// "2015-06-01 00:00:00 UTC".
std::string UtcText(const FILETIME &time);
