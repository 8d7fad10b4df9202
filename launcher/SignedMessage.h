// The parts of a signed message (PKCS #7 / CMS SignedData in a ContentInfo)
// and of a signer's information, read from the bytes as they are, as views
// into them. Every element of the structure is named here; an element the
// structure does not have, an algorithm with parameters other than NULL, or a
// byte left over refuses the whole message. What the parts mean is judged
// elsewhere.
#pragma once

#include "launcher/Der.h"

#include <cstddef>
#include <vector>

// An attribute of a signer: its type, how many values it has and the first.
struct SignerAttribute {
  DerBytes type;  // the OBJECT IDENTIFIER's value bytes
  DerBytes value; // the first value, whole
  std::size_t valueCount = 0;
};

struct SignerInfoParts {
  DerBytes issuer;             // the issuer's Name, whole
  DerBytes serialNumber;       // the INTEGER's value, big-endian
  DerBytes digestAlgorithm;    // OBJECT IDENTIFIER value bytes
  DerBytes signatureAlgorithm; // OBJECT IDENTIFIER value bytes
  // The authenticated attributes, whole ([0]); empty when there are none.
  // The signer signed them with the SET tag in place of [0].
  DerBytes signedAttributes;
  std::vector<SignerAttribute> authenticated;
  std::vector<SignerAttribute> unauthenticated;
  DerBytes signature;
};

struct SignedMessageParts {
  int version = 0; // SignedData's, which nothing signs: its kind's to judge
  std::size_t digestAlgorithmCount = 0;
  DerBytes firstDigestAlgorithm; // OBJECT IDENTIFIER value bytes
  DerBytes contentType;          // OBJECT IDENTIFIER value bytes
  // The content element inside [0]: a signer's message digest covers its
  // value (Authenticode's SpcIndirectDataContent without its tag and length,
  // an RFC 3161 token's TSTInfo inside its OCTET STRING).
  DerElement content;
  // The certificates' SET, each an X.509 certificate; empty when none.
  DerBytes certificates;
  bool carriesCrls = false;
  std::size_t signerCount = 0;
  SignerInfoParts signer; // the first
};

// A ContentInfo holding SignedData with its content present: versions of one
// byte, certificates that are X.509 certificates whose unsigned shell holds
// only what their signed part names, signers that are each well formed, and
// nothing else.
bool ReadSignedMessage(DerBytes bytes, SignedMessageParts &parts);

// A SignerInfo identified by issuer and serial number (version 1).
bool ReadSignerInfo(DerBytes bytes, SignerInfoParts &parts);

// Takes an AlgorithmIdentifier whose parameters are absent or NULL: parameters
// of any other kind would be bytes that no algorithm used here reads.
bool TakeAlgorithm(DerBytes &rest, DerBytes &algorithm);

// The first attribute of the type, or null.
const SignerAttribute *
FindAttribute(const std::vector<SignerAttribute> &attributes, const char *type);

// True when the two OBJECT IDENTIFIER values are the same.
bool SameOid(DerBytes a, DerBytes b);
