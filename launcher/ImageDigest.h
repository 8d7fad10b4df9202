// The digest of a PE image that an Authenticode signature signs, computed by
// the check itself for signatures that the platform does not check (a nested
// one): every byte of the file in order but the checksum, the certificate
// table's directory entry and the certificate table. Where an image's sections
// leave gaps, Windows's method leaves the gaps out as well; this one keeps
// them, so such a file is refused rather than a byte escaping the digest.
#pragma once

#include "launcher/Digest.h"
#include "launcher/ProgramImage.h"

#include <windows.h>

// Verified when the image digest with the algorithm named equals expected.
Verification ImageDigestEquals(HCRYPTPROV provider, HANDLE file,
                               const ImageLayout &layout,
                               DerBytes digestAlgorithm, DerBytes expected);
