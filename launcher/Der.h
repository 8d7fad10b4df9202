// Reading DER strictly: one-byte tags, definite lengths in their shortest
// form, and nothing left over where a structure ends. The publisher check
// reads signed messages with it, so that every byte of a signature is either
// understood or refused.
#pragma once

#include <cstddef>

// A view of bytes owned elsewhere.
struct DerBytes {
  const unsigned char *data = nullptr;
  std::size_t size = 0;
};

struct DerElement {
  unsigned char tag = 0;
  DerBytes whole; // tag, length and value
  DerBytes value;
};

namespace der {

constexpr unsigned char kBoolean = 0x01;
constexpr unsigned char kInteger = 0x02;
constexpr unsigned char kBitString = 0x03;
constexpr unsigned char kOctetString = 0x04;
constexpr unsigned char kNull = 0x05;
constexpr unsigned char kOid = 0x06;
constexpr unsigned char kUtcTime = 0x17;
constexpr unsigned char kGeneralizedTime = 0x18;
constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kSet = 0x31;
// [n], constructed: explicit and implicit context tags.
constexpr unsigned char Context(unsigned n) {
  return static_cast<unsigned char>(0xA0 | n);
}

// Takes the first element off rest; false when rest does not start with a
// well-formed element.
bool Take(DerBytes &rest, DerElement &element);
// The same, when the element has this tag.
bool Take(DerBytes &rest, unsigned char tag, DerElement &element);
// Takes an element only when rest starts with this tag: true when taken, and
// present tells whether there was one. False when it is there and malformed.
bool TakeOptional(DerBytes &rest, unsigned char tag, DerElement &element,
                  bool &present);
// Exactly one element of this tag fills bytes.
bool Whole(DerBytes bytes, unsigned char tag, DerElement &element);

// True when bytes are elements that are well formed throughout: each one
// strict, the value of each constructed one itself such elements, at most
// depth elements deep, and every OBJECT IDENTIFIER of at least one arc, each
// arc in its shortest form. Primitive values (an OCTET STRING's) are not
// entered, but for a certificate's extension values, which are DER by
// definition and which a platform decodes.
bool WellFormed(DerBytes bytes, int depth);

// True when value (an OBJECT IDENTIFIER's value bytes) encodes the dotted
// text ("1.2.840.113549.1.7.2"), in its one minimal encoding.
bool OidIs(DerBytes value, const char *dotted);
// A non-negative INTEGER that fits one byte (the versions of signed data).
bool SmallInteger(const DerElement &element, int &value);

} // namespace der
