// Reading SignedData and SignerInfo element by element.
#include "launcher/SignedMessage.h"

#include <algorithm>

namespace {

// Reads a DER ContentInfo that holds SignedData into SignedMessageParts, whose fields are views
// into the input bytes. ReadSignedMessage unwraps the ContentInfo, and ReadSignedData then walks
// the SignedData fields in order: version, digest algorithms, encapsulated content, optional
// certificates and CRLs, and signers. Each step consumes elements from the front of one DerBytes,
// and a byte left over at any level refuses the whole message. Only the first signer and the first
// value of each attribute are kept, but every later one must still parse and is counted.
constexpr char kSignedData[] = "1.2.840.113549.1.7.2";

// SEQUENCE { OBJECT IDENTIFIER, one element of valueTag }, whole: an
// attribute, a content info.
bool TakeTyped(DerBytes &rest, unsigned char valueTag, DerElement &type,
               DerElement &value) {
  DerElement sequence;
  if (!der::Take(rest, der::kSequence, sequence))
    return false;
  // The SEQUENCE must hold exactly the OID and one value element; the final size check refuses a
  // third element.
  DerBytes inside = sequence.value;
  return der::Take(inside, der::kOid, type) &&
         der::Take(inside, valueTag, value) && inside.size == 0;
}

bool TakeVersion(DerBytes &rest, int &version) {
  DerElement element;
  return der::Take(rest, der::kInteger, element) &&
         der::SmallInteger(element, version);
}

// SET OF Attribute: SEQUENCE { type, SET OF value }, each value whole.
bool ReadAttributes(DerBytes set, std::vector<SignerAttribute> &attributes) {
  attributes.reserve(8);
  while (set.size > 0) {
    DerElement type;
    DerElement values;
    if (!TakeTyped(set, der::kSet, type, values))
      return false;
    SignerAttribute read;
    read.type = type.value;
    DerBytes rest = values.value;
    while (rest.size > 0) {
      DerElement value;
      // Takes an element of any tag, since attribute values are not limited to one type.
      if (!der::Take(rest, value))
        return false;
      // Every value is counted but only the first is kept. For example, a SET of two values gives
      // valueCount 2 and value set to the first, which lets MessageDigestOf refuse an attribute
      // with several values.
      if (read.valueCount++ == 0)
        read.value = value.whole;
    }
    attributes.push_back(read);
  }
  return true;
}

// An X.509 certificate's shell, which its issuer does not sign: the
// signature algorithm must be the one its signed part names, byte for byte,
// and the signature value a BIT STRING without unused bits. The chain engine
// reads neither strictly, so anything else there (parameters, an element
// more, another length form) would be bytes that nobody signed. What lies
// inside the signed part is the issuer's signature's to guard.
bool IsCertificate(const DerElement &certificate) {
  DerBytes rest = certificate.value;
  DerElement signedPart;
  DerElement algorithm;
  DerElement value;
  if (!der::Take(rest, der::kSequence, signedPart) ||
      !der::Take(rest, der::kSequence, algorithm) ||
      !der::Take(rest, der::kBitString, value) || rest.size != 0 ||
      value.value.size < 2 || value.value.data[0] != 0)
    return false;
  // TBSCertificate: [0] version (absent for version 1), serial number, the
  // signature algorithm, ...
  DerBytes fields = signedPart.value;
  DerElement version;
  DerElement serial;
  DerElement named;
  bool present = false;
  // The version's presence is not used; the optional [0] is only skipped so that the serial and
  // the named algorithm line up. The comparison takes whole elements, so tag and length form must
  // match too.
  return der::TakeOptional(fields, der::Context(0), version, present) &&
         der::Take(fields, der::kInteger, serial) &&
         der::Take(fields, der::kSequence, named) &&
         named.whole.size == algorithm.whole.size &&
         std::equal(named.whole.data, named.whole.data + named.whole.size,
                    algorithm.whole.data);
}

// Every element an X.509 certificate: attribute certificates and other
// choices are none.
bool AllCertificates(DerBytes set) {
  while (set.size > 0) {
    DerElement element;
    // An empty SET passes.
    if (!der::Take(set, der::kSequence, element) || !IsCertificate(element))
      return false;
  }
  return true;
}

bool ReadEncapsulatedContent(DerBytes &rest, SignedMessageParts &parts) {
  DerElement type;
  DerElement wrapper;
  if (!TakeTyped(rest, der::Context(0), type, wrapper))
    return false;
  parts.contentType = type.value;
  DerBytes content = wrapper.value;
  // The [0] must hold exactly one element; the digest later covers that element's value.
  return der::Take(content, parts.content) && content.size == 0;
}

bool ReadDigestAlgorithms(DerBytes &rest, SignedMessageParts &parts) {
  DerElement algorithms;
  if (!der::Take(rest, der::kSet, algorithms))
    return false;
  DerBytes set = algorithms.value;
  while (set.size > 0) {
    DerBytes algorithm;
    if (!TakeAlgorithm(set, algorithm))
      return false;
    // Every algorithm must be well formed, but only the first is kept. An empty SET leaves the
    // count at 0 and firstDigestAlgorithm empty.
    if (parts.digestAlgorithmCount++ == 0)
      parts.firstDigestAlgorithm = algorithm;
  }
  return true;
}

bool ReadSigners(DerBytes set, SignedMessageParts &parts) {
  while (set.size > 0) {
    DerElement signer;
    SignerInfoParts read;
    // The first signer fills parts.signer. Each later signer goes into a local that is thrown
    // away, but it must still parse, or the whole message is refused. ReadSignerInfo is given the
    // whole element because it checks the SEQUENCE itself.
    if (!der::Take(set, der::kSequence, signer) ||
        !ReadSignerInfo(signer.whole,
                        parts.signerCount == 0 ? parts.signer : read))
      return false;
    ++parts.signerCount;
  }
  return true;
}

bool ReadSignedData(DerBytes bytes, SignedMessageParts &parts) {
  if (!TakeVersion(bytes, parts.version) ||
      !ReadDigestAlgorithms(bytes, parts) ||
      !ReadEncapsulatedContent(bytes, parts))
    return false;
  DerElement certificates;
  DerElement crls;
  DerElement signers;
  bool present = false;
  // The CRLs' contents are not checked; only their presence is recorded. The signers SET is
  // required, and nothing may follow it.
  if (!der::TakeOptional(bytes, der::Context(0), certificates, present) ||
      (present && !AllCertificates(certificates.value)) ||
      !der::TakeOptional(bytes, der::Context(1), crls, parts.carriesCrls) ||
      !der::Take(bytes, der::kSet, signers) || bytes.size != 0)
    return false;
  // When the [0] is absent, certificates stays empty.
  if (present)
    parts.certificates = certificates.value;
  // An empty signers SET returns true with signerCount 0.
  return ReadSigners(signers.value, parts);
}

} // namespace

bool TakeAlgorithm(DerBytes &rest, DerBytes &algorithm) {
  DerElement identifier;
  DerElement oid;
  if (!der::Take(rest, der::kSequence, identifier))
    return false;
  DerBytes inside = identifier.value;
  if (!der::Take(inside, der::kOid, oid))
    return false;
  algorithm = oid.value;
  DerElement parameters;
  bool present = false;
  // A NULL must have zero length. Any other element after the OID is not taken here, so
  // inside.size stays nonzero and the final check refuses it.
  if (!der::TakeOptional(inside, der::kNull, parameters, present) ||
      (present && parameters.value.size != 0))
    return false;
  return inside.size == 0;
}

bool ReadSignedMessage(DerBytes bytes, SignedMessageParts &parts) {
  DerElement type;
  DerElement wrapper;
  DerElement signedData;
  // Nothing may follow the ContentInfo, and its [0] must hold exactly one SEQUENCE.
  return TakeTyped(bytes, der::Context(0), type, wrapper) && bytes.size == 0 &&
         der::OidIs(type.value, kSignedData) &&
         der::Whole(wrapper.value, der::kSequence, signedData) &&
         ReadSignedData(signedData.value, parts);
}

bool ReadSignerInfo(DerBytes bytes, SignerInfoParts &parts) {
  DerElement info;
  if (!der::Whole(bytes, der::kSequence, info))
    return false;
  DerBytes rest = info.value;
  int version = 0;
  DerElement issuerAndSerial;
  DerElement issuer;
  DerElement serial;
  // Only version 1 is read, and it must be followed by the issuerAndSerialNumber SEQUENCE.
  if (!TakeVersion(rest, version) || version != 1 ||
      !der::Take(rest, der::kSequence, issuerAndSerial))
    return false;
  DerBytes names = issuerAndSerial.value;
  // The SEQUENCE must hold just the issuer Name and the serial INTEGER, and an empty serial value
  // refuses.
  if (!der::Take(names, der::kSequence, issuer) ||
      !der::Take(names, der::kInteger, serial) || names.size != 0 ||
      serial.value.size == 0)
    return false;
  // The issuer is kept with its tag and length so it can be compared byte for byte with a
  // certificate's encoded Name.
  parts.issuer = issuer.whole;
  parts.serialNumber = serial.value;
  DerElement authenticated;
  DerElement signature;
  DerElement unauthenticated;
  bool present = false;
  if (!TakeAlgorithm(rest, parts.digestAlgorithm) ||
      !der::TakeOptional(rest, der::Context(0), authenticated, present))
    return false;
  if (present) {
    // Kept whole with its [0] tag, because the signed form differs from it only in that first
    // byte.
    parts.signedAttributes = authenticated.whole;
    if (!ReadAttributes(authenticated.value, parts.authenticated))
      return false;
  }
  if (!TakeAlgorithm(rest, parts.signatureAlgorithm) ||
      !der::Take(rest, der::kOctetString, signature) ||
      !der::TakeOptional(rest, der::Context(1), unauthenticated, present) ||
      rest.size != 0)
    return false;
  parts.signature = signature.value;
  return !present ||
         ReadAttributes(unauthenticated.value, parts.unauthenticated);
}

const SignerAttribute *
FindAttribute(const std::vector<SignerAttribute> &attributes,
              const char *type) {
  // Returns the first match in vector order; any later attribute of the same type is not looked
  // at.
  for (const SignerAttribute &attribute : attributes) {
    if (der::OidIs(attribute.type, type))
      return &attribute;
  }
  return nullptr;
}

bool SameOid(DerBytes a, DerBytes b) {
  return a.size == b.size && std::equal(a.data, a.data + a.size, b.data);
}
