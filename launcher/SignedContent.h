// What the signed parts of a signature sign: Authenticode's indirect data
// (the digest of a PE image) and an RFC 3161 token's TSTInfo (the digest of
// the stamped signature and the time). Both are read only after their
// signer's message digest has been seen to cover them.
#pragma once

#include "launcher/Der.h"

#include <windows.h>

// SpcIndirectDataContent for a PE image: SEQUENCE { SEQUENCE { the PE image
// data type, its value }, DigestInfo }.
bool ReadImageDigestInfo(const DerElement &content, DerBytes &algorithm,
                         DerBytes &digest);

struct TimeStampInfo {
  DerBytes imprintAlgorithm; // OBJECT IDENTIFIER value bytes
  DerBytes imprint;
  FILETIME attested = {};
};

// TSTInfo version 1 up to its time; what follows (accuracy, nonce, the
// authority's name, extensions) is the authority's, signed, and not read.
bool ReadTimeStampInfo(DerBytes tstInfo, TimeStampInfo &info);
