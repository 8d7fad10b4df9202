// Decides whether a program file may be started: its embedded signature must be
// genuine, whole and valid in time, and its signer the expected publisher.
#pragma once

#include "launcher/SignatureVerdict.h"

#include <windows.h>

#include <string>

// The publisher whose programs ExecuteProcess starts.
extern const wchar_t ExpectedSignerName[];

// The verdict on the file at filePath (used exactly as given): the signed
// message of its certificate table must be well-formed DER throughout, read
// before the platform parses any of it; WinVerifyTrust
// must find its embedded Authenticode signature intact and the file unchanged
// since signing (an expired certificate aside, which this check judges
// itself); then the signed message of its certificate table is judged whole
// and over time (SignatureJudge.h) as signed by expectedSigner, whose name is
// compared with the letters A to Z without case. Revocation is not checked,
// as that needs the network. Every resource obtained is released before it
// returns. The caller makes sure the path names a file on disk (reading a
// device such as a serial port may wait forever) and checks the file's
// layout (JudgeProgramImage).
SignatureVerdict JudgeFileSigner(const std::wstring &filePath,
                                 const std::wstring &expectedSigner);

// The platform's verdict alone: WinVerifyTrust's status, and whether it finds
// the signature intact and the file unchanged, its certificate's validity
// period aside.
LONG PlatformSignatureStatus(const std::wstring &filePath);
bool PlatformVerifiesSignature(const std::wstring &filePath);
// The check's own verdict alone, on the signed message of the file's
// certificate table.
SignatureVerdict JudgeEmbeddedSignature(const std::wstring &filePath,
                                        const std::wstring &expectedSigner);

// True when JudgeFileSigner passes the file.
bool CheckFileSigner(const std::wstring &filePath,
                     const std::wstring &expectedSigner);
