// What the publisher check decided about a program's signature, and why: the
// rule that refused it and the signed part where it did, or, for a signature
// that passes, what the vendor needs to know about its future.
#pragma once

#include <windows.h>

#include <vector>

enum class SignatureRule {
  Passes,
  PlatformRefuses,    // WinVerifyTrust: a broken signature or a changed file
  Unreadable,         // the file or the signature could not be read
  Malformed,          // not one well-formed signed message of its kind
  NotOneSigner,       // none, or more than one, signer
  SignerCertificate,  // no certificate, or more than one, names the signer
  SignerSignature,    // its signature or digest does not verify
  AttributeNotSingle, // an attribute twice, or without exactly one value
  UnknownAttribute,   // an unsigned attribute but a time stamp or a nesting
  TwoTimeStamps,      // more than one time stamp on a signer
  TimeStampInvalid,   // a stamp whose signature, imprint or content fails
  TimeStampAuthority, // not trusted for time stamping at the attested time
  TimeStampTime,      // attested outside the signer's validity, or later
                      // than now
  ChainNotTrusted,    // no sound chain to a trusted root for code signing
  NotValidAtTime,     // a certificate of the chain was not valid then
  NotThePublisher,    // the signer's name is not the expected one
  OtherFile,          // a nested signature signs another file's digest
  StrayCertificate,   // a carried certificate belongs to no chain built
  CarriedCrl,         // a signed part carries a CRL
  TooDeep,            // signed parts nested beyond the bound
};

// A signed part inside the signature, outermost first.
enum class SignedPart {
  NestedSignature,
  TimeStampToken,   // RFC 3161
  Countersignature, // the older Authenticode time stamp
};

enum class TimeStampForm { None, Rfc3161, Countersignature };

struct SignatureVerdict {
  SignatureRule rule = SignatureRule::Passes;
  std::vector<SignedPart> where; // empty: the signature itself
  // For a signature that passes: its time stamp, the time it attests and
  // when the signer's certificate expires; a signer marked for lifetime
  // signing counts only until then, stamped or not.
  TimeStampForm timeStamp = TimeStampForm::None;
  FILETIME attested = {};
  FILETIME signerExpires = {};
  bool lifetimeSigning = false;
};
