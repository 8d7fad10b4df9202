// The rules of a whole signature, part by part.
#include "launcher/SignatureJudge.h"

#include "launcher/DerTime.h"
#include "launcher/Digest.h"
#include "launcher/ImageDigest.h"
#include "launcher/PublisherName.h"
#include "launcher/SignedContent.h"
#include "launcher/SignerCertificate.h"
#include "launcher/SignerChain.h"
#include "launcher/SignerSignature.h"

#include <algorithm>

namespace {

constexpr char kIndirectData[] = "1.3.6.1.4.1.311.2.1.4";
constexpr char kTstInfo[] = "1.2.840.113549.1.9.16.1.4";
constexpr char kData[] = "1.2.840.113549.1.7.1";
constexpr char kContentType[] = "1.2.840.113549.1.9.3";
constexpr char kSigningTime[] = "1.2.840.113549.1.9.5";
constexpr char kCountersignature[] = "1.2.840.113549.1.9.6";
constexpr char kRfc3161Token[] = "1.3.6.1.4.1.311.3.3.1";
constexpr char kNestedSignature[] = "1.3.6.1.4.1.311.2.4.1";
constexpr char kLifetimeSigning[] = "1.3.6.1.4.1.311.10.3.13";

// The two forms of time stamp, an RFC 3161 token and an older countersignature. SignerShape counts
// both toward its limit of one stamp, and Unauthenticated sends both to TimeStamp.
bool IsTimeStamp(const SignerAttribute &attribute) {
  return der::OidIs(attribute.type, kRfc3161Token) ||
         der::OidIs(attribute.type, kCountersignature);
}

bool IsNestedSignature(const SignerAttribute &attribute) {
  return der::OidIs(attribute.type, kNestedSignature);
}

// Orders by length first and then byte by byte. Equal types have the same size and the same bytes,
// so sorting places them next to each other. For example, a 3-byte type sorts before any 9-byte
// type, whatever the bytes.
bool OidLess(DerBytes a, DerBytes b) {
  return a.size != b.size
             ? a.size < b.size
             : std::lexicographical_compare(a.data, a.data + a.size, b.data,
                                            b.data + b.size);
}

// Each attribute once, with exactly one value. Sorted, a type that appears
// twice lies beside its twin: comparing every pair instead would let a
// signature of some 60,000 attributes hold the page's thread for seconds.
bool AttributesAreSingle(const std::vector<SignerAttribute> &attributes) {
  std::vector<DerBytes> types;
  types.reserve(attributes.size());
  for (const SignerAttribute &attribute : attributes) {
    // A missing value or a second value refuses before any sorting. An empty attribute list
    // passes, since it has no pairs to compare.
    if (attribute.valueCount != 1)
      return false;
    types.push_back(attribute.type);
  }
  // For types A, B, A, sorting gives A, A, B, and adjacent_find stops at the first A. The cost is
  // n log n, not n squared.
  std::sort(types.begin(), types.end(), OidLess);
  return std::adjacent_find(types.begin(), types.end(), SameOid) == types.end();
}

// The value of an authenticated attribute, when the signer has it.
bool AttributeValue(const SignerInfoParts &signer, const char *type,
                    DerElement &value) {
  const SignerAttribute *attribute = FindAttribute(signer.authenticated, type);
  if (attribute == nullptr)
    return false;
  // The value must be exactly one DER element with nothing after it. Trailing bytes make this
  // false, just as a missing attribute does.
  DerBytes whole = attribute->value;
  return der::Take(whole, value) && whole.size == 0;
}

// The content type attribute names the type; an older countersignature may
// leave it out (absentAllowed).
bool ContentTypeIs(const SignerInfoParts &signer, const char *type,
                   bool absentAllowed = false) {
  DerElement oid;
  // Only an absent attribute is decided by absentAllowed. A present attribute that is malformed or
  // names another type refuses even when absence is allowed.
  if (FindAttribute(signer.authenticated, kContentType) == nullptr)
    return absentAllowed;
  return AttributeValue(signer, kContentType, oid) && oid.tag == der::kOid &&
         der::OidIs(oid.value, type);
}

} // namespace

// A signer's info, its certificate and the store it was found in. The Unique handles held by the
// caller own all three and outlive it. A countersignature looks for its own certificate in store.
struct SignatureJudge::Signer {
  const SignerInfoParts &info;
  PCCERT_CONTEXT certificate;
  HCERTSTORE store; // the certificates of the message that holds it
};

// form is set as soon as a stamp is entered. counts becomes true only once the stamp and its
// authority both pass, and attested matters only then.
struct SignatureJudge::Stamp {
  TimeStampForm form = TimeStampForm::None;
  bool counts = false;
  FILETIME attested = {};
};

SignatureJudge::SignatureJudge(HCRYPTPROV provider, HANDLE file,
                               const ImageLayout &layout,
                               const std::wstring &publisher,
                               const FILETIME &now)
    : m_provider(provider), m_file(file), m_layout(layout),
      m_publisher(publisher), m_now(now) {
  m_carried.reserve(8);
  m_chains.reserve(8);
}

// At the top level, nested is false, so passedOver is never set. Carried certificates are checked
// only after every part has passed, because m_chains then holds every chain built.
SignatureVerdict SignatureJudge::Judge(DerBytes message) {
  bool passedOver = false;
  if (Publisher(message, 0, false, passedOver))
    EveryCarriedCertificateChained();
  return m_verdict;
}

// Every successful Enter is paired with a later --m_depth. On refusal the depth is left as it is,
// because false returns up through every level and nothing is judged after it.
void SignatureJudge::Enter(SignedPart part) {
  // Deeper parts are refused before they are entered.
  if (m_depth < sizeof(m_path) / sizeof(m_path[0]))
    m_path[m_depth++] = part;
}

// Only the first refusal and its path are kept. The result is always false, so callers can write
// "return Refuse(...)" or "ok || Refuse(...)". For example, two stamps at 311 give false.
bool SignatureJudge::Refuse(SignatureRule rule) {
  if (m_verdict.rule == SignatureRule::Passes) {
    m_verdict.rule = rule;
    m_verdict.where.assign(m_path, m_path + m_depth);
  }
  return false;
}

// The rules that need no cryptography: they hold on every platform, also for
// a part whose algorithms it cannot verify.
bool SignatureJudge::SignerShape(const SignerInfoParts &signer) {
  if (!AttributesAreSingle(signer.authenticated) ||
      !AttributesAreSingle(signer.unauthenticated))
    return Refuse(SignatureRule::AttributeNotSingle);
  // Duplicates are ruled out first. After that, an unsigned attribute may only be a time stamp or
  // a nested signature.
  int stamps = 0;
  for (const SignerAttribute &attribute : signer.unauthenticated) {
    if (IsTimeStamp(attribute))
      ++stamps;
    else if (!IsNestedSignature(attribute))
      return Refuse(SignatureRule::UnknownAttribute);
  }
  return stamps <= 1 || Refuse(SignatureRule::TwoTimeStamps);
}

bool SignatureJudge::MessageShape(const SignedMessageParts &parts) {
  if (parts.signerCount != 1)
    return Refuse(SignatureRule::NotOneSigner);
  if (parts.carriesCrls)
    return Refuse(SignatureRule::CarriedCrl);
  // The digest algorithms are the signer's one: another entry's parameters
  // would be bytes that nothing reads.
  if (parts.digestAlgorithmCount != 1 ||
      !SameOid(parts.firstDigestAlgorithm, parts.signer.digestAlgorithm))
    return Refuse(SignatureRule::Malformed);
  return SignerShape(parts.signer);
}

bool SignatureJudge::OpenSigner(DerBytes message,
                                const SignedMessageParts &parts,
                                UniqueCertStore &store,
                                UniqueCertContext &certificate) {
  if (!MessageShape(parts))
    return false;
  store = OpenMessageStore(message);
  if (!store)
    return Refuse(SignatureRule::Unreadable);
  certificate = SoleSignerCertificate(store.get(), parts.signer.issuer,
                                      parts.signer.serialNumber);
  return certificate || Refuse(SignatureRule::SignerCertificate);
}

bool SignatureJudge::Publisher(DerBytes message, int depth, bool nested,
                               bool &passedOver) {
  // The outermost signature is at depth 0 and a nested one at 1. A signature nested twice is at 2,
  // its stamp at 3, and anything at 4 is refused.
  if (depth > kDeepestSignedPart)
    return Refuse(SignatureRule::TooDeep);
  SignedMessageParts parts;
  // The signer's digest covers the content's value alone, and no signer
  // signs the version: both would be free to change unless read here.
  // Authenticode's SignedData is version 1.
  if (!ReadSignedMessage(message, parts) || parts.version != 1 ||
      !der::OidIs(parts.contentType, kIndirectData) ||
      parts.content.tag != der::kSequence)
    return Refuse(SignatureRule::Malformed);
  // The store before the certificate found in it, which it outlives.
  UniqueCertStore store;
  UniqueCertContext certificate;
  if (!OpenSigner(message, parts, store, certificate))
    return false;
  const SignerInfoParts &info = parts.signer;
  // Verifies the signer's signature over the content's value bytes.
  const Verification verified = VerifySignerSignature(
      m_provider, info, certificate.get(), parts.content.value);
  // An outermost signature that cannot be verified falls through to the SignerSignature refusal. A
  // nested one is passed over: it is not judged further, and nothing of it is added to m_chains or
  // m_carried.
  if (verified == Verification::Unverifiable && nested) {
    passedOver = true;
    return true;
  }
  if (verified != Verification::Verified || !ContentTypeIs(info, kIndirectData))
    return Refuse(SignatureRule::SignerSignature);
  // A nested signature must also carry this image's digest. If that digest cannot be computed
  // here, it too is passed over without building a chain.
  if (nested) {
    if (!NestedSignatureSignsThisFile(parts, passedOver))
      return false;
    if (passedOver)
      return true;
  }

  const Signer signer{info, certificate.get(), store.get()};
  Stamp stamp;
  // Stamps and nested signatures are judged before the chain, because the stamp decides the time
  // at which the chain is built.
  if (!Unauthenticated(signer, depth, stamp))
    return false;
  const bool lifetime =
      NamesExtendedKeyUsage(certificate.get(), kLifetimeSigning);
  // A counted stamp moves the time back to the time it attests, unless the certificate is marked
  // for lifetime signing. For example, a certificate that expired after a valid stamp chains at
  // the stamp's time, but with lifetime usage it is judged now and gives NotValidAtTime.
  const FILETIME &time = stamp.counts && !lifetime ? stamp.attested : m_now;
  UniqueCertChainContext chain;
  switch (JudgeChainAt(certificate.get(), store.get(),
                       ChainPurpose::CodeSigning, time, chain)) {
  case ChainVerdict::Trusted:
    break;
  case ChainVerdict::NotValidAtTime:
    return Refuse(SignatureRule::NotValidAtTime);
  // Any other chain verdict refuses as untrusted.
  default:
    return Refuse(SignatureRule::ChainNotTrusted);
  }
  if (!PublisherNameIs(certificate.get(), m_publisher))
    return Refuse(SignatureRule::NotThePublisher);
  // Only a signer that passed records its chain and its certificate SET, and this includes nested
  // signers.
  m_chains.push_back(std::move(chain));
  m_carried.push_back(parts.certificates);
  // Only the outermost signer reports a stamp and an expiry. A nested signer's stamp only sets the
  // time for its own chain. form is masked by counts because it is set even for a stamp that did
  // not count.
  if (depth == 0) {
    m_verdict.timeStamp = stamp.counts ? stamp.form : TimeStampForm::None;
    m_verdict.attested = stamp.attested;
    m_verdict.signerExpires = certificate.get()->pCertInfo->NotAfter;
    m_verdict.lifetimeSigning = lifetime;
  }
  return true;
}

bool SignatureJudge::NestedSignatureSignsThisFile(
    const SignedMessageParts &parts, bool &passedOver) {
  DerBytes algorithm;
  DerBytes digest;
  if (!ReadImageDigestInfo(parts.content, algorithm, digest))
    return Refuse(SignatureRule::Malformed);
  // Any result other than Verified or Unverifiable means the nested signature carries another
  // file's digest.
  switch (ImageDigestEquals(m_provider, m_file, m_layout, algorithm, digest)) {
  case Verification::Verified:
    return true;
  case Verification::Unverifiable:
    passedOver = true;
    return true;
  default:
    return Refuse(SignatureRule::OtherFile);
  }
}

// The signer's own time stamp first, then the signatures nested in it.
bool SignatureJudge::Unauthenticated(const Signer &signer, int depth,
                                     Stamp &stamp) {
  for (const SignerAttribute &attribute : signer.info.unauthenticated) {
    if (IsTimeStamp(attribute) &&
        !TimeStamp(attribute, signer, depth + 1, stamp))
      return false;
  }
  for (const SignerAttribute &attribute : signer.info.unauthenticated) {
    if (!IsNestedSignature(attribute))
      continue;
    // The depth is only restored on success (see Enter).
    Enter(SignedPart::NestedSignature);
    bool passedOver = false;
    // passedOver is discarded here: a nested signature that is passed over neither refuses nor
    // adds anything.
    if (!Publisher(attribute.value, depth + 1, true, passedOver))
      return false;
    --m_depth;
  }
  return true;
}

bool SignatureJudge::TimeStamp(const SignerAttribute &attribute,
                               const Signer &signer, int depth, Stamp &stamp) {
  const bool token = der::OidIs(attribute.type, kRfc3161Token);
  Enter(token ? SignedPart::TimeStampToken : SignedPart::Countersignature);
  // Entered before the bound is checked, so a TooDeep refusal names the part that lies too deep.
  if (depth > kDeepestSignedPart)
    return Refuse(SignatureRule::TooDeep);
  // Set before judging, so a stamp that cannot be verified leaves form set but counts false.
  stamp.form = token ? TimeStampForm::Rfc3161 : TimeStampForm::Countersignature;
  const bool judged =
      token ? Rfc3161Token(attribute.value, signer, depth, stamp)
            : Countersignature(attribute.value, signer, depth, stamp);
  if (judged)
    --m_depth;
  return judged;
}

bool SignatureJudge::Rfc3161Token(DerBytes token, const Signer &stamped,
                                  int depth, Stamp &stamp) {
  SignedMessageParts parts;
  TimeStampInfo info;
  // Version 3, as CMS has it for content other than data.
  if (!ReadSignedMessage(token, parts) || parts.version != 3 ||
      !der::OidIs(parts.contentType, kTstInfo) ||
      parts.content.tag != der::kOctetString ||
      !ReadTimeStampInfo(parts.content.value, info))
    return Refuse(SignatureRule::Malformed);
  UniqueCertStore store;
  UniqueCertContext certificate;
  // OpenSigner also applies MessageShape and SignerShape, so the token's own signer follows the
  // same rules.
  if (!OpenSigner(token, parts, store, certificate))
    return false;
  const SignerInfoParts &signer = parts.signer;
  Verification verified = VerifySignerSignature(
      m_provider, signer, certificate.get(), parts.content.value);
  // Three checks in turn: the authority's signature over the TSTInfo bytes, the content type
  // attribute naming TSTInfo, and the imprint equalling the digest of the stamped signer's
  // signature.
  if (verified == Verification::Verified && !ContentTypeIs(signer, kTstInfo))
    verified = Verification::Refused;
  if (verified == Verification::Verified)
    verified = DigestEquals(m_provider, info.imprintAlgorithm,
                            stamped.info.signature, info.imprint);
  // A stamp this platform cannot verify counts as absent.
  if (verified == Verification::Unverifiable)
    return true;
  if (verified != Verification::Verified)
    return Refuse(SignatureRule::TimeStampInvalid);
  const Signer authority{signer, certificate.get(), store.get()};
  if (!Authority(authority, info.attested, depth, stamped))
    return false;
  // The token's certificates are recorded only after its authority passes.
  m_carried.push_back(parts.certificates);
  stamp.counts = true;
  stamp.attested = info.attested;
  return true;
}

bool SignatureJudge::Countersignature(DerBytes value, const Signer &stamped,
                                      int depth, Stamp &stamp) {
  // A countersignature is a bare SignerInfo with no message of its own. That is why SignerShape
  // runs directly here, not MessageShape.
  SignerInfoParts signer;
  if (!ReadSignerInfo(value, signer))
    return Refuse(SignatureRule::Malformed);
  if (!SignerShape(signer))
    return false;
  // Its certificates travel with the signature it stamps.
  const UniqueCertContext certificate =
      SoleSignerCertificate(stamped.store, signer.issuer, signer.serialNumber);
  if (!certificate)
    return Refuse(SignatureRule::SignerCertificate);
  // Its message digest is the digest of the stamped signature: the imprint.
  const Verification verified = VerifySignerSignature(
      m_provider, signer, certificate.get(), stamped.info.signature);
  if (verified == Verification::Unverifiable)
    return true;
  DerElement time;
  FILETIME attested = {};
  // The content type may be absent, but the signing time must be present as exactly one DER time.
  if (verified != Verification::Verified ||
      !ContentTypeIs(signer, kData, true) ||
      !AttributeValue(signer, kSigningTime, time) ||
      !ReadDerTime(time, attested))
    return Refuse(SignatureRule::TimeStampInvalid);
  const Signer authority{signer, certificate.get(), stamped.store};
  if (!Authority(authority, attested, depth, stamped))
    return false;
  stamp.counts = true;
  stamp.attested = attested;
  return true;
}

bool SignatureJudge::Authority(const Signer &authority,
                               const FILETIME &attested, int depth,
                               const Signer &stamped) {
  // The authority's own attributes are judged first. Its own stamp is dropped and does not move
  // the time at which the authority is judged.
  Stamp ownStamp;
  if (!Unauthenticated(authority, depth, ownStamp))
    return false;
  UniqueCertChainContext chain;
  if (!NamesExtendedKeyUsage(authority.certificate,
                             szOID_PKIX_KP_TIMESTAMP_SIGNING) ||
      JudgeChainAt(authority.certificate, authority.store,
                   ChainPurpose::TimeStamping, attested,
                   chain) != ChainVerdict::Trusted)
    return Refuse(SignatureRule::TimeStampAuthority);
  m_chains.push_back(std::move(chain));
  // For example, a stamp attesting a time after the stamped certificate's NotAfter, or after now,
  // refuses as TimeStampTime.
  if (!CertificateValidAt(stamped.certificate, attested) ||
      IsLaterThan(attested, m_now))
    return Refuse(SignatureRule::TimeStampTime);
  return true;
}

// Compares the encoded bytes with every element of the first simple chain of each chain built. The
// cost grows with carried certificates times chain members.
bool SignatureJudge::Chained(DerBytes certificate) const {
  for (const UniqueCertChainContext &chain : m_chains) {
    const CERT_SIMPLE_CHAIN &simple = *chain.get()->rgpChain[0];
    for (DWORD i = 0; i < simple.cElement; ++i) {
      const CERT_CONTEXT &member = *simple.rgpElement[i]->pCertContext;
      if (member.cbCertEncoded == certificate.size &&
          std::equal(certificate.data, certificate.data + certificate.size,
                     member.pbCertEncoded))
        return true;
    }
  }
  return false;
}

bool SignatureJudge::EveryCarriedCertificateChained() {
  // set is a copy, so Take consumes the copy and leaves m_carried unchanged. Only parts that
  // passed contributed a SET.
  for (DerBytes set : m_carried) {
    DerElement certificate;
    while (der::Take(set, certificate)) {
      if (!Chained(certificate.whole))
        return Refuse(SignatureRule::StrayCertificate);
    }
  }
  return true;
}
