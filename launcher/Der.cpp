// Strict DER elements, OBJECT IDENTIFIERs and small INTEGERs.
#include "launcher/Der.h"

namespace der {

namespace {

// The value's length and where it starts; false for the indefinite form, a
// long form that a short one would do, a leading zero byte, or more than four
// length bytes.
bool ReadLength(const DerBytes &bytes, std::size_t &length,
                std::size_t &header) {
  if (bytes.size < 2)
    return false;
  const unsigned char first = bytes.data[1];
  if (first < 0x80) {
    length = first;
    header = 2;
    return true;
  }
  const std::size_t count = first & 0x7f;
  if (count == 0 || count > 4 || bytes.size < 2 + count || bytes.data[2] == 0)
    return false;
  length = 0;
  for (std::size_t i = 0; i < count; ++i)
    length = (length << 8) | bytes.data[2 + i];
  if (length < 0x80)
    return false;
  header = 2 + count;
  return true;
}

} // namespace

bool Take(DerBytes &rest, DerElement &element) {
  std::size_t length = 0;
  std::size_t header = 0;
  // Multi-byte tags (low bits all set) are used by nothing read here.
  if (rest.size == 0 || (rest.data[0] & 0x1f) == 0x1f ||
      !ReadLength(rest, length, header) || length > rest.size - header)
    return false;
  element.tag = rest.data[0];
  element.whole = {rest.data, header + length};
  element.value = {rest.data + header, length};
  rest.data += header + length;
  rest.size -= header + length;
  return true;
}

bool Take(DerBytes &rest, unsigned char tag, DerElement &element) {
  DerBytes at = rest;
  if (!Take(at, element) || element.tag != tag)
    return false;
  rest = at;
  return true;
}

bool TakeOptional(DerBytes &rest, unsigned char tag, DerElement &element,
                  bool &present) {
  present = rest.size > 0 && rest.data[0] == tag;
  return !present || Take(rest, tag, element);
}

bool Whole(DerBytes bytes, unsigned char tag, DerElement &element) {
  return Take(bytes, tag, element) && bytes.size == 0;
}

namespace {

constexpr unsigned char kConstructed = 0x20;

// Base-128 arcs: none starts with a padding group, the last one ends.
bool WellFormedOid(DerBytes value) {
  if (value.size == 0 || value.data[value.size - 1] >= 0x80)
    return false;
  bool arcStarts = true;
  for (std::size_t i = 0; i < value.size; ++i) {
    if (arcStarts && value.data[i] == 0x80)
      return false;
    arcStarts = value.data[i] < 0x80;
  }
  return true;
}

// A certificate's extension values ([3] { SEQUENCE OF { OID, BOOLEAN
// OPTIONAL, OCTET STRING } }) are DER inside OCTET STRINGs, which the
// platform's chain engine decodes (Wine's reads address 0 on an empty object
// identifier in one): they are read as strictly. Anything of another shape
// is only what it is, elements.
bool ExtensionValuesWellFormed(DerBytes extensions, int depth) {
  DerElement list;
  if (!Whole(extensions, kSequence, list))
    return true;
  DerBytes rest = list.value;
  while (rest.size > 0) {
    DerElement extension;
    DerElement oid;
    DerElement critical;
    DerElement value;
    bool present = false;
    if (!Take(rest, kSequence, extension))
      return true;
    DerBytes fields = extension.value;
    if (Take(fields, kOid, oid) &&
        TakeOptional(fields, kBoolean, critical, present) &&
        Take(fields, kOctetString, value) && fields.size == 0 &&
        !WellFormed(value.value, depth - 2))
      return false;
  }
  return true;
}

} // namespace

bool WellFormed(DerBytes bytes, int depth) {
  if (depth <= 0)
    return bytes.size == 0;
  while (bytes.size > 0) {
    DerElement element;
    if (!Take(bytes, element) ||
        ((element.tag & kConstructed) != 0 &&
         !WellFormed(element.value, depth - 1)) ||
        (element.tag == kOid && !WellFormedOid(element.value)) ||
        (element.tag == Context(3) &&
         !ExtensionValuesWellFormed(element.value, depth - 1)))
      return false;
  }
  return true;
}

namespace {

// The next arc of a dotted text, which is one of this program's constants.
unsigned long NextArc(const char *&text) {
  unsigned long arc = 0;
  while (*text >= '0' && *text <= '9')
    arc = arc * 10 + static_cast<unsigned long>(*text++ - '0');
  if (*text == '.')
    ++text;
  return arc;
}

// The arc's base-128 encoding, most significant group first, at value[at].
bool MatchArc(DerBytes value, std::size_t &at, unsigned long arc) {
  unsigned char groups[5];
  int count = 0;
  do {
    groups[count++] = static_cast<unsigned char>(arc & 0x7f);
    arc >>= 7;
  } while (arc != 0);
  while (count-- > 0) {
    const unsigned char byte =
        static_cast<unsigned char>(groups[count] | (count > 0 ? 0x80 : 0));
    if (at >= value.size || value.data[at++] != byte)
      return false;
  }
  return true;
}

} // namespace

bool OidIs(DerBytes value, const char *dotted) {
  const char *text = dotted;
  const unsigned long first = NextArc(text);
  const unsigned long second = NextArc(text);
  std::size_t at = 0;
  if (!MatchArc(value, at, first * 40 + second))
    return false;
  while (*text != '\0') {
    if (!MatchArc(value, at, NextArc(text)))
      return false;
  }
  return at == value.size;
}

bool SmallInteger(const DerElement &element, int &value) {
  if (element.tag != kInteger || element.value.size != 1 ||
      element.value.data[0] >= 0x80)
    return false;
  value = element.value.data[0];
  return true;
}

} // namespace der
