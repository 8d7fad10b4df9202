// Texts of the rules, the signed parts and the times.
#include "tools/VerdictText.h"

#include <cstdio>

namespace {

// Gives one text per ProgramRule and "an unknown rule" for any other value. VerdictText never
// calls this for the Signature rule; that case builds its text from SignedPartText and
// SignatureRuleText.
const char *ProgramRuleText(ProgramRule rule) {
  switch (rule) {
  case ProgramRule::Starts:
    return "starts";
  case ProgramRule::NotOnALocalDrive:
    return "the path names no file on a local drive (a server, a device, a "
           "stream)";
  case ProgramRule::BatchFileName:
    return "a .bat or .cmd name, which Windows hands to the command "
           "interpreter";
  case ProgramRule::CannotOpen:
    return "the file cannot be opened for reading";
  case ProgramRule::NotAFileOnDisk:
    return "not a file on disk";
  case ProgramRule::NotAProgram:
    return "not a Windows program (no PE image, not executable, or a "
           "library)";
  case ProgramRule::NotSigned:
    return "it carries no embedded signature";
  case ProgramRule::BytesBesideTheSignature:
    return "the certificate table holds more than its one signature, or "
           "bytes follow it";
  case ProgramRule::Signature:
    return "the signature";
  }
  return "an unknown rule";
}

// Lifetime signing is checked first, so it overrides any time stamp. Both stamp forms share one
// text that differs only in the form's name, and any other timeStamp value is reported as not
// time-stamped.
std::string Expiry(const SignatureVerdict &signature) {
  const std::string expires = UtcText(signature.signerExpires);
  if (signature.lifetimeSigning)
    return "its certificate is marked for lifetime signing: it stops starting "
           "when the certificate expires (" +
           expires + "), time stamp or not";
  switch (signature.timeStamp) {
  case TimeStampForm::Rfc3161:
  case TimeStampForm::Countersignature:
    return std::string("time-stamped (") +
           (signature.timeStamp == TimeStampForm::Rfc3161
                ? "RFC 3161"
                : "Authenticode countersignature") +
           ") at " + UtcText(signature.attested) +
           ": it keeps starting after its certificate expires (" + expires +
           ")";
  default:
    return "not time-stamped: it stops starting when its certificate "
           "expires (" +
           expires + "); re-sign it with a time stamp before then";
  }
}

} // namespace

// Gives one text per SignatureRule and "an unknown rule" for any other value; VerdictText puts it
// after the path to the signed part.
const char *SignatureRuleText(SignatureRule rule) {
  switch (rule) {
  case SignatureRule::Passes:
    return "passes";
  case SignatureRule::PlatformRefuses:
    return "Windows (WinVerifyTrust) refuses it: no embedded signature, a "
           "broken one, or the file changed since signing";
  case SignatureRule::Unreadable:
    return "it could not be read";
  case SignatureRule::Malformed:
    return "it is not one well-formed signed message of its kind";
  case SignatureRule::NotOneSigner:
    return "it holds more than one signer, or none";
  case SignatureRule::SignerCertificate:
    return "no certificate, or more than one, names its signer";
  case SignatureRule::SignerSignature:
    return "its signer's signature or digest of what it signed does not "
           "verify";
  case SignatureRule::AttributeNotSingle:
    return "an attribute appears twice or holds other than one value";
  case SignatureRule::UnknownAttribute:
    return "it carries an unsigned attribute that is neither a time stamp "
           "nor a nested signature";
  case SignatureRule::TwoTimeStamps:
    return "it carries more than one time stamp";
  case SignatureRule::TimeStampInvalid:
    return "its signature, or its digest of the stamped signature, does not "
           "verify";
  case SignatureRule::TimeStampAuthority:
    return "its authority lacks the time-stamping usage or does not chain to "
           "a trusted root, through CAs, at the time it attests";
  case SignatureRule::TimeStampTime:
    return "the time it attests lies outside the signer's validity, or after "
           "now";
  case SignatureRule::ChainNotTrusted:
    return "its signer does not chain to a trusted root for code signing";
  // "The time that counts" is the attested time of a valid stamp, or now when there is none.
  case SignatureRule::NotValidAtTime:
    return "its signer's certificate chain was not valid at the time that "
           "counts (the time a valid stamp attests, otherwise now): expired "
           "and not time-stamped, not yet valid, or marked for lifetime "
           "signing and expired";
  case SignatureRule::NotThePublisher:
    return "its signer is not Palomir Ltd.";
  case SignatureRule::OtherFile:
    return "it signs another file";
  case SignatureRule::StrayCertificate:
    return "it carries a certificate that belongs to no chain of its signers "
           "or time-stamping authorities";
  case SignatureRule::CarriedCrl:
    return "it carries a CRL";
  case SignatureRule::TooDeep:
    return "its signed parts are nested deeper than the check follows";
  }
  return "an unknown rule";
}

// Each part wraps the text built so far, so where runs from the signature inward. For example,
// {NestedSignature, TimeStampToken} gives "the nested signature in the signature", then "the time
// stamp (RFC 3161) of the nested signature in the signature". An empty list gives "the signature".
std::string SignedPartText(const std::vector<SignedPart> &where) {
  std::string text = "the signature";
  for (SignedPart part : where) {
    switch (part) {
    case SignedPart::NestedSignature:
      text = "the nested signature in " + text;
      break;
    case SignedPart::TimeStampToken:
      text = "the time stamp (RFC 3161) of " + text;
      break;
    case SignedPart::Countersignature:
      text = "the time stamp (countersignature) of " + text;
      break;
    }
  }
  return text;
}

// FileTimeToSystemTime converts without any time-zone step, so the fields are UTC. A FILETIME it
// rejects gives a fixed text instead of a date.
std::string UtcText(const FILETIME &time) {
  SYSTEMTIME utc = {};
  if (!FileTimeToSystemTime(&time, &utc))
    return "an unreadable time";
  // "YYYY-MM-DD HH:MM:SS UTC" is 23 characters, which with the terminator fits in 32 for any
  // four-digit year.
  char text[32];
  std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u UTC",
                utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute,
                utc.wSecond);
  return text;
}

// There are three forms. Starts gives "starts: signed by", the publisher, and the expiry outlook.
// A non-signature refusal gives "refused: " with the rule text. A signature refusal gives
// "refused: " with the signed part's path, ": " and the signature rule text.
std::string VerdictText(const ProgramVerdict &verdict) {
  if (verdict.rule == ProgramRule::Starts)
    return "starts: signed by Palomir Ltd., " + Expiry(verdict.signature);
  if (verdict.rule != ProgramRule::Signature)
    return std::string("refused: ") + ProgramRuleText(verdict.rule);
  return "refused: " + SignedPartText(verdict.signature.where) + ": " +
         SignatureRuleText(verdict.signature.rule);
}
