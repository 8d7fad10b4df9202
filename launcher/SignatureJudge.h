// The signature judged over time and whole. Every signed part (the signature,
// a nested signature, an RFC 3161 token, an older countersignature) is held
// to the same rules, recursively and to a bounded depth:
// - one signer, whose certificate alone names it and whose signature and
//   message digest verify;
// - every attribute once, with one value; unsigned attributes only the two
//   forms of time stamp (at most one) and nested signatures;
// - no CRL; every carried certificate a member of a chain that the check
//   built, for a signer or a time-stamping authority.
// A publisher's signature must chain to a trusted root for code signing and be
// valid at the time that counts (the time a valid stamp attests, otherwise
// now; now for a certificate marked for lifetime signing), and name the
// publisher; a nested one must also sign this file. A time stamp counts only
// when its signature verifies, its imprint is the digest of the stamped
// signature, its authority has the time-stamping usage and chains to a trusted
// root at the attested time, and that time lies within the stamped signer's
// validity and not after now; one present that fails refuses. Where the
// platform lacks a SHA-2 algorithm (XP SP2), a time stamp that needs it counts
// as absent and a nested signature that needs it is passed over.
#pragma once

#include "common/CryptHandles.h"
#include "launcher/Der.h"
#include "launcher/ProgramImage.h"
#include "launcher/SignatureVerdict.h"
#include "launcher/SignedMessage.h"

#include <windows.h>

#include <wincrypt.h>

#include <cstddef>
#include <string>
#include <vector>

// The deepest a signed part may lie: a nested signature is one below the
// signature, its time stamp two.
constexpr int kDeepestSignedPart = 3;

class SignatureJudge {
public:
  // provider verifies; file and layout are the image whose digest nested
  // signatures must sign; now is the time that counts without a stamp.
  SignatureJudge(HCRYPTPROV provider, HANDLE file, const ImageLayout &layout,
                 const std::wstring &publisher, const FILETIME &now);
  // The verdict on the signed message of the file's certificate table. The
  // file digest of this outermost signature is the platform's to check.
  SignatureVerdict Judge(DerBytes message);

private:
  struct Signer;
  struct Stamp;

  bool SignerShape(const SignerInfoParts &signer);
  bool MessageShape(const SignedMessageParts &parts);
  // The rules of its shape, its certificates and its signer's certificate.
  bool OpenSigner(DerBytes message, const SignedMessageParts &parts,
                  UniqueCertStore &store, UniqueCertContext &certificate);
  bool Publisher(DerBytes message, int depth, bool nested, bool &passedOver);
  bool NestedSignatureSignsThisFile(const SignedMessageParts &parts,
                                    bool &passedOver);
  bool Unauthenticated(const Signer &signer, int depth, Stamp &stamp);
  bool TimeStamp(const SignerAttribute &attribute, const Signer &signer,
                 int depth, Stamp &stamp);
  bool Rfc3161Token(DerBytes token, const Signer &signer, int depth,
                    Stamp &stamp);
  bool Countersignature(DerBytes value, const Signer &signer, int depth,
                        Stamp &stamp);
  bool Authority(const Signer &authority, const FILETIME &attested, int depth,
                 const Signer &stamped);
  bool Chained(DerBytes certificate) const;
  bool EveryCarriedCertificateChained();
  void Enter(SignedPart part);
  bool Refuse(SignatureRule rule);

  HCRYPTPROV m_provider;
  HANDLE m_file;
  const ImageLayout &m_layout;
  const std::wstring &m_publisher;
  FILETIME m_now;
  // Where the part being judged lies; the depth bound keeps it short.
  SignedPart m_path[2 * kDeepestSignedPart + 2];
  std::size_t m_depth = 0;
  // The certificate SETs of the parts judged, and the trusted chains built.
  std::vector<DerBytes> m_carried;
  std::vector<UniqueCertChainContext> m_chains;
  SignatureVerdict m_verdict;
};
