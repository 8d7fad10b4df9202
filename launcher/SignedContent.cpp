// Reading the indirect data of a PE image and a TSTInfo.
#include "launcher/SignedContent.h"

#include "launcher/DerTime.h"
#include "launcher/SignedMessage.h"

namespace {

constexpr char kPeImageData[] = "1.3.6.1.4.1.311.2.1.15";

// SEQUENCE { AlgorithmIdentifier, OCTET STRING }: a DigestInfo, or an RFC
// 3161 message imprint.
bool TakeDigest(DerBytes &rest, DerBytes &algorithm, DerBytes &digest) {
  // Takes one SEQUENCE from rest and moves rest past it. Inside, there must be exactly the
  // algorithm and the OCTET STRING, with nothing left over.
  DerElement pair;
  DerElement value;
  if (!der::Take(rest, der::kSequence, pair))
    return false;
  DerBytes inside = pair.value;
  if (!TakeAlgorithm(inside, algorithm) ||
      !der::Take(inside, der::kOctetString, value) || inside.size != 0)
    return false;
  digest = value.value;
  return true;
}

} // namespace

bool ReadImageDigestInfo(const DerElement &content, DerBytes &algorithm,
                         DerBytes &digest) {
  DerElement data;
  DerElement type;
  if (content.tag != der::kSequence)
    return false;
  // The content must hold exactly two elements. Of the first, only the leading type OID is read;
  // whatever follows that OID is not read.
  DerBytes rest = content.value;
  if (!der::Take(rest, der::kSequence, data))
    return false;
  DerBytes inside = data.value;
  return der::Take(inside, der::kOid, type) &&
         der::OidIs(type.value, kPeImageData) &&
         TakeDigest(rest, algorithm, digest) && rest.size == 0;
}

bool ReadTimeStampInfo(DerBytes tstInfo, TimeStampInfo &info) {
  DerElement sequence;
  DerElement version;
  DerElement policy;
  DerElement serial;
  DerElement time;
  int number = 0;
  if (!der::Whole(tstInfo, der::kSequence, sequence))
    return false;
  DerBytes rest = sequence.value;
  // Only version 1 is read. The policy and serial are taken in order to reach the imprint and the
  // time, but they are not kept.
  return der::Take(rest, der::kInteger, version) &&
         der::SmallInteger(version, number) && number == 1 &&
         der::Take(rest, der::kOid, policy) &&
         TakeDigest(rest, info.imprintAlgorithm, info.imprint) &&
         der::Take(rest, der::kInteger, serial) &&
         der::Take(rest, der::kGeneralizedTime, time) &&
         ReadDerTime(time, info.attested);
}
