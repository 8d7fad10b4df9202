// Whether a signer's certificate names the expected publisher.
#pragma once

#include <windows.h>

#include <wincrypt.h>

#include <string>

// True when the subject's simple display name equals expected, whole, with
// only the letters A to Z compared without case (no other letter is folded:
// a dotless i is no I).
bool PublisherNameIs(PCCERT_CONTEXT certificate, const std::wstring &expected);
