// The families of hostile changes to a signed program.
#include "tests/launcher/SignatureMutants.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace launchtest {

namespace {

// SplitMix64: the same numbers from a seed on every platform and compiler,
// which the standard library's distributions do not promise.
class Rng {
public:
  // The state starts at the seed, so equal seeds give equal sequences.
  explicit Rng(std::uint64_t seed) : m_state(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Gives a value in [0, count). A count of 0 gives 0 instead of a division by zero.
  std::size_t Below(std::size_t count) {
    return count == 0 ? 0 : static_cast<std::size_t>(Next() % count);
  }
  // True about once in count calls; OneIn(2) is a coin toss.
  bool OneIn(std::size_t count) { return Below(count) == 0; }
  // N comes from the array's type, so the whole list is eligible without passing a size.
  template <typename T, std::size_t N> T Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

private:
  std::uint64_t m_state;
};

std::uint64_t MutantSeed(std::uint64_t seed, MutantFamily family,
                         std::size_t index) {
  // The shift binds tighter than ^, so the family value f goes into the top byte as (f + 1) << 56.
  // The index is then multiplied and mixed in, so any (seed, family, index) rebuilds its mutant
  // alone, without making the earlier ones.
  Rng mix(seed ^ (static_cast<std::uint64_t>(family) + 1) << 56);
  return mix.Next() ^
         (static_cast<std::uint64_t>(index) * 0xd1b54a32d192ed03ull);
}

std::string Hex(std::size_t value) {
  char text[24];
  // For example, 255 gives "0xff".
  std::snprintf(text, sizeof(text), "0x%zx", value);
  return text;
}

// Where an element lies, for the description: its offset in the message,
// its tag and its depth.
std::string Where(const SignedProgram &p, int node) {
  int depth = 0;
  // Counts parents until a negative parent is reached, so an element without a parent has depth 0.
  for (int up = p.map[node].parent; up >= 0; up = p.map[up].parent)
    ++depth;
  return "element at message+" + Hex(p.map[node].at) + " (tag " +
         Hex(p.map[node].tag) + ", depth " + std::to_string(depth) + ")";
}

// a is taken by value, so the caller's left operand is left unchanged.
Bytes Cat(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Tlv(unsigned char tag, const Bytes &value) {
  // Tag byte, then DerLength of the value's size, then the value itself.
  return Cat(Cat({tag}, DerLength(value.size())), value);
}

// The file with the message's bytes at offset overwritten, its size kept.
Bytes InPlace(const SignedProgram &p, std::size_t offset, const Bytes &bytes) {
  Bytes file = p.file;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Bytes that would land past the end of the file are dropped, so the size never grows.
    if (p.MessageAt() + offset + i < file.size())
      file[p.MessageAt() + offset + i] = bytes[i];
  }
  return file;
}

Bytes RandomBytes(Rng &rng, std::size_t count) {
  Bytes bytes(count);
  for (unsigned char &b : bytes)
    b = static_cast<unsigned char>(rng.Next());
  return bytes;
}

int RandomNode(const SignedProgram &p, Rng &rng) {
  // Any element of the map can come back, index 0 included.
  return static_cast<int>(rng.Below(p.map.size()));
}

// Half the time an element of the parts nobody signed, where the platform
// passes whatever a blob holds and only the check's own reading stands.
int TargetNode(const SignedProgram &p, Rng &rng) {
  std::vector<int> unsigned_;
  for (std::size_t i = 0; i < p.map.size(); ++i) {
    const int index = static_cast<int>(i);
    // Walks up through the ancestors: an element counts once any ancestor, or the element itself,
    // is an unsigned attribute set or a certificate set. The break keeps an element from being
    // added twice.
    for (int up = index; up >= 0; up = p.map[up].parent) {
      if (IsUnsignedAttributeSet(p.map, up) || IsCertificateSet(p.map, up)) {
        unsigned_.push_back(index);
        break;
      }
    }
  }
  // With no unsigned elements the choice always falls back to the whole map. Otherwise the whole
  // map is used half the time, and those picks can land on unsigned elements as well.
  if (unsigned_.empty() || rng.OneIn(2))
    return RandomNode(p, rng);
  return unsigned_[rng.Below(unsigned_.size())];
}

// The element whole, replaced; the elements around it made to fit.
Bytes Replaced(const SignedProgram &p, int node, const Bytes &bytes) {
  const DerNode &n = p.map[node];
  // Splices the element's whole range [at, End) out of its parent. Splice is the step that
  // rewrites the lengths around it.
  return p.WithMessage(
      Splice(p.message, p.map, n.parent, n.at, n.End(), bytes));
}

// The length in exactly count bytes (0: the short form), cut to fit.
Bytes LengthIn(std::size_t length, std::size_t count) {
  // The short form keeps only the low seven bits, so 200 becomes 0x48. The long form writes its
  // bytes big-endian and drops the higher ones: 0x1234 in one byte becomes {0x81, 0x34}.
  if (count == 0)
    return {static_cast<unsigned char>(length & 0x7f)};
  Bytes bytes = {static_cast<unsigned char>(0x80 | count)};
  for (std::size_t i = count; i-- > 0;)
    bytes.push_back(static_cast<unsigned char>(length >> (8 * i)));
  return bytes;
}

Mutant TableBytes(const SignedProgram &p, Rng &rng) {
  Mutant m;
  m.file = p.file;
  // Makes one to four changes anywhere from the table's start to the end of the file. Each change
  // adds its own "; "-ended note to what.
  const std::size_t changes = 1 + rng.Below(4);
  for (std::size_t i = 0; i < changes; ++i) {
    // Half the changes land on an element's first bytes: its tag and length.
    std::size_t at = p.tableAt + rng.Below(p.file.size() - p.tableAt);
    if (rng.OneIn(2))
      at = p.MessageAt() + p.map[RandomNode(p, rng)].at + rng.Below(4);
    // An element's offset plus up to 3 can pass the last byte, so the position is clamped to it.
    at = std::min(at, p.file.size() - 1);
    const std::string where = " at table+" + Hex(at - p.tableAt);
    switch (rng.Below(4)) {
    case 0: {
      const int bit = static_cast<int>(rng.Below(8));
      m.file[at] ^= static_cast<unsigned char>(1 << bit);
      m.what += "bit " + std::to_string(bit) + " flipped" + where + "; ";
      break;
    }
    case 1:
      m.file[at] = static_cast<unsigned char>(rng.Next());
      m.what += "byte " + Hex(m.file[at]) + where + "; ";
      break;
    case 2: {
      const unsigned char special[] = {0x00, 0x01, 0x7f, 0x80, 0x81, 0xff};
      m.file[at] = rng.Pick(special);
      m.what += "byte " + Hex(m.file[at]) + where + "; ";
      break;
    }
    default: {
      // Writes 2 to 16 random bytes, stopping at the end of the file.
      const std::size_t count = 2 + rng.Below(15);
      for (std::size_t k = 0; k < count && at + k < m.file.size(); ++k)
        m.file[at + k] = static_cast<unsigned char>(rng.Next());
      m.what += std::to_string(count) + " random bytes" + where + "; ";
    }
    }
  }
  return m;
}

Mutant Lengths(const SignedProgram &p, Rng &rng) {
  Mutant m;
  const int node = TargetNode(p, rng);
  const DerNode &n = p.map[node];
  // The header minus its tag byte and its first length byte. A header of 4 gives 2 long-form
  // bytes; a short-form header of 2 gives 0, and LengthIn then writes the short form again.
  const std::size_t count = n.header - 2; // long-form length bytes
  m.what = Where(p, node) + ": ";
  switch (rng.Below(8)) {
  case 0: {
    const long long deltas[] = {1, -1, 2, -2, 8, -8, 127, -127, 4096};
    // Written in the element's own number of length bytes, so nothing shifts. A length below zero
    // wraps around, and LengthIn keeps only its low bytes.
    const long long delta = rng.Pick(deltas);
    const std::size_t length =
        static_cast<std::size_t>(static_cast<long long>(n.length) + delta);
    m.file = InPlace(p, n.at + 1, LengthIn(length, count));
    m.what += "length " + std::to_string(delta) + " in place";
    break;
  }
  case 1: {
    const unsigned char first[] = {0x80, 0x84, 0xff, 0x81, 0x85, 0x00, 0x7f};
    const unsigned char byte = rng.Pick(first);
    m.file = InPlace(p, n.at + 1, {byte});
    m.what += "first length byte " + Hex(byte);
    break;
  }
  case 2:
    m.file = InPlace(p, n.at + 1, LengthIn(0, count));
    m.what += "length 0 in place";
    break;
  case 3:
    // Cut to the form's size: for count 2 this writes 0x82 0xff 0xff, and for the short form 0x7f.
    m.file = InPlace(p, n.at + 1, LengthIn(~std::size_t(0), count));
    m.what += "largest length of its form in place";
    break;
  case 4: {
    // A longer form than the shortest, the elements around it made to fit.
    const std::size_t longer = count < 4 ? count + 1 + rng.Below(4 - count) : 4;
    const Bytes header = Cat({n.tag}, LengthIn(n.length, longer));
    m.file = p.WithMessage(
        Splice(p.message, p.map, n.parent, n.at, n.ValueAt(), header));
    m.what += "length in " + std::to_string(header.size() - 2) +
              " bytes, a longer form than the shortest";
    break;
  }
  case 5: {
    const Bytes value(p.message.begin() + n.ValueAt(),
                      p.message.begin() + n.End());
    // Marks the length as indefinite with 0x80 and closes the value with two zero bytes.
    m.file = Replaced(p, node, Cat(Cat({n.tag, 0x80}, value), {0, 0}));
    m.what += "indefinite length with end-of-contents";
    break;
  }
  case 6: {
    // Usually 1 to 16 bytes, and one time in four up to 4096.
    const std::size_t grown = 1 + rng.Below(rng.OneIn(4) ? 4096 : 16);
    const Bytes added =
        rng.OneIn(2) ? Bytes(grown, 0) : RandomBytes(rng, grown);
    m.file =
        p.WithMessage(Splice(p.message, p.map, node, n.End(), n.End(), added));
    m.what += std::to_string(grown) + " bytes added to its value";
    break;
  }
  default: {
    // Cuts 1 to length bytes off the end of the value. An empty value gets a cut of 0.
    const std::size_t cut = n.length == 0 ? 0 : 1 + rng.Below(n.length);
    m.file = p.WithMessage(
        Splice(p.message, p.map, node, n.End() - cut, n.End(), {}));
    m.what += "its value " + std::to_string(cut) + " bytes shorter";
  }
  }
  return m;
}

Mutant Tags(const SignedProgram &p, Rng &rng) {
  Mutant m;
  const int node = TargetNode(p, rng);
  const unsigned char tag = p.map[node].tag;
  unsigned char changed = 0;
  switch (rng.Below(5)) {
  case 0:
    changed = static_cast<unsigned char>(rng.Next());
    break;
  case 1: {
    const unsigned char bits[] = {0x20, 0x40, 0x80, 0x01, 0x10};
    changed = static_cast<unsigned char>(tag ^ rng.Pick(bits));
    break;
  }
  case 2: {
    const unsigned char common[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05,
                                    0x06, 0x0c, 0x13, 0x17, 0x18, 0x30,
                                    0x31, 0x80, 0xa0, 0xa1, 0xa2, 0xa3};
    changed = rng.Pick(common);
    break;
  }
  case 3: {
    const unsigned char multiByte[] = {0x1f, 0x3f, 0x9f, 0xbf, 0xff};
    changed = rng.Pick(multiByte);
    break;
  }
  default:
    changed = static_cast<unsigned char>(tag + (rng.OneIn(2) ? 1 : -1));
  }
  // Only a random byte can match the old tag, and flipping bit 0x20 then makes sure the tag always
  // changes.
  if (changed == tag)
    changed = static_cast<unsigned char>(tag ^ 0x20);
  m.file = InPlace(p, p.map[node].at, {changed});
  m.what = Where(p, node) + ": tag " + Hex(changed);
  return m;
}

Mutant Truncations(const SignedProgram &p, Rng &rng) {
  Mutant m;
  const DerNode &n = p.map[TargetNode(p, rng)];
  // The cut lands on one of the target's boundaries: its start, just after its tag, its value's
  // start, the middle of its value, or its last byte.
  const std::size_t bounds[] = {n.at, n.at + 1, n.ValueAt(),
                                n.ValueAt() + n.length / 2, n.End() - 1};
  const std::size_t cut = std::min(rng.Pick(bounds), p.message.size());
  const std::size_t fileCut = p.MessageAt() + cut;
  switch (rng.Below(6)) {
  case 0:
    m.file = p.WithMessage(Bytes(p.message.begin(), p.message.begin() + cut));
    m.what = "message cut at message+" + Hex(cut) + ", the table made to fit";
    break;
  case 1:
    // Nothing in the table is updated, so its fields still describe the longer file.
    m.file.assign(p.file.begin(), p.file.begin() + fileCut);
    m.what = "file cut at message+" + Hex(cut);
    break;
  case 2: {
    const std::size_t at = p.tableAt + rng.Below(p.file.size() - p.tableAt);
    m.file.assign(p.file.begin(), p.file.begin() + at);
    m.what = "file cut at table+" + Hex(at - p.tableAt);
    break;
  }
  case 3:
    m.file.assign(p.file.begin(), p.file.begin() + fileCut);
    // Only the directory's size is fitted; the entry's own length keeps its old value.
    Put32(m.file, p.securityEntryAt + 4, fileCut - p.tableAt);
    m.what = "file cut at message+" + Hex(cut) +
             ", the directory's size made to fit";
    break;
  case 4:
    m.file = p.WithMessage({});
    m.what = "the message removed, the table made to fit";
    break;
  default: {
    // Cuts somewhere in [0, tableAt), before the table begins.
    const std::size_t at = rng.Below(p.tableAt);
    m.file.assign(p.file.begin(), p.file.begin() + at);
    m.what = "file cut in the image at " + Hex(at);
  }
  }
  return m;
}

// A certificate that may join a set without a refusal: one the program
// already carries, or a root (which counts where it is its chain's root).
bool MayJoinTheSet(const SignedProgram &recipient, const SignedProgram &donor,
                   int certificate) {
  if (!IsCarriedCertificate(donor.map, certificate))
    return false;
  // A self-issued certificate may join regardless of whether the recipient already carries it.
  if (IsSelfIssued(donor.message, donor.map, certificate))
    return true;
  const Bytes bytes = donor.Element(certificate);
  // Otherwise the certificate must be byte for byte one that the recipient already carries.
  for (std::size_t i = 0; i < recipient.map.size(); ++i) {
    if (IsCarriedCertificate(recipient.map, static_cast<int>(i)) &&
        recipient.Element(static_cast<int>(i)) == bytes)
      return true;
  }
  return false;
}

// An element of the donor: like the target, a certificate for a certificate.
int DonorNode(const SignedProgram &donor, const SignedProgram &p, int target,
              Rng &rng) {
  std::vector<int> alike;
  for (std::size_t i = 0; i < donor.map.size(); ++i) {
    const int index = static_cast<int>(i);
    // A certificate target matches any carried certificate of the donor; any other target matches
    // only by tag. One time in three, or when nothing matches, any donor element is used.
    const bool same = IsCarriedCertificate(p.map, target)
                          ? IsCarriedCertificate(donor.map, index)
                          : donor.map[i].tag == p.map[target].tag;
    if (same)
      alike.push_back(index);
  }
  if (alike.empty() || rng.OneIn(3))
    return RandomNode(donor, rng);
  return alike[rng.Below(alike.size())];
}

// Dropping a part that nobody signed takes nothing the page chose: it may
// pass when what remains passes alone.
Mutant Removed(const SignedProgram &p, int node, const char *what) {
  Mutant m;
  m.file = Replaced(p, node, {});
  m.what = Where(p, node) + ": " + what;
  // A NULL (tag 0x05) counts as unsigned when its parent is an unsigned algorithm. Anything else
  // that is removed must be refused.
  const bool unsignedPart =
      IsCarriedCertificate(p.map, node) || IsCertificateSet(p.map, node) ||
      IsUnsignedAttribute(p.map, node) || IsUnsignedAttributeSet(p.map, node) ||
      (p.map[node].tag == 0x05 &&
       IsUnsignedAlgorithm(p.map, p.map[node].parent));
  m.expected = unsignedPart ? Expected::MayPass : Expected::Refused;
  return m;
}

// RSA, or RSA with a digest: how a signer's signature algorithm is named.
bool IsRsa(const Bytes &oid) {
  const Bytes rsa = {0x06, 0x09, 0x2a, 0x86, 0x48,
                     0x86, 0xf7, 0x0d, 0x01, 0x01};
  const unsigned char forms[] = {0x01, 0x05, 0x0b, 0x0c, 0x0d};
  // Compares the whole element, tag and length included: the fixed prefix plus exactly one final
  // byte from forms.
  return oid.size() == rsa.size() + 1 &&
         std::equal(rsa.begin(), rsa.end(), oid.begin()) &&
         std::find(std::begin(forms), std::end(forms), oid.back()) !=
             std::end(forms);
}

// A replacement that only renames a signer's signature algorithm within RSA.
bool RenamesRsa(const SignedProgram &p, int node, const Bytes &replacement) {
  const int parent = p.map[node].parent;
  // Both the old and the new identifier must be in the RSA family, and the element must sit in an
  // unsigned algorithm; only then may the result pass.
  return parent >= 0 && IsUnsignedAlgorithm(p.map, parent) &&
         IsRsa(p.Element(node)) && IsRsa(replacement);
}

Mutant Elements(const std::vector<SignedProgram> &programs,
                const SignedProgram &p, Rng &rng) {
  Mutant m;
  // Index 0 is never picked, and the map needs at least two elements.
  const int node = 1 + static_cast<int>(rng.Below(p.map.size() - 1));
  const DerNode &n = p.map[node];
  const bool certificate = IsCarriedCertificate(p.map, node);
  // The program is its own donor one time in four, and can also be drawn from the list.
  const SignedProgram &donor =
      rng.OneIn(4) ? p : programs[rng.Below(programs.size())];
  m.what = Where(p, node) + ": ";
  switch (rng.Below(5)) {
  case 0:
    m.file = p.WithMessage(
        Splice(p.message, p.map, n.parent, n.End(), n.End(), p.Element(node)));
    m.what += "copied after itself";
    // A second copy of an element may pass only for a carried certificate.
    m.expected = certificate ? Expected::MayPass : Expected::Refused;
    break;
  case 1:
    return Removed(p, node, "removed");
  case 2: {
    const int taken = DonorNode(donor, p, node, rng);
    m.file = Replaced(p, node, donor.Element(taken));
    m.what += "replaced by " + donor.name + "'s " + Where(donor, taken);
    m.expected = (certificate && MayJoinTheSet(p, donor, taken)) ||
                         RenamesRsa(p, node, donor.Element(taken))
                     ? Expected::MayPass
                     : Expected::Refused;
    break;
  }
  case 3: {
    const int taken = DonorNode(donor, p, node, rng);
    m.file = p.WithMessage(Splice(p.message, p.map, n.parent, n.End(), n.End(),
                                  donor.Element(taken)));
    m.what += "followed by " + donor.name + "'s " + Where(donor, taken);
    m.expected = certificate && MayJoinTheSet(p, donor, taken)
                     ? Expected::MayPass
                     : Expected::Refused;
    break;
  }
  default: {
    const std::vector<int> siblings = ChildrenOf(p.map, n.parent);
    const auto self = std::find(siblings.begin(), siblings.end(), node);
    // Counts the siblings after node; only these are candidates for the swap.
    const std::size_t after =
        static_cast<std::size_t>(siblings.end() - self - 1);
    if (after == 0)
      return Removed(p, node, "removed (no later sibling to swap with)");
    const int other = *(self + 1 + static_cast<long>(rng.Below(after)));
    const DerNode &o = p.map[other];
    const Bytes between(p.message.begin() + n.End(), p.message.begin() + o.at);
    // The bytes between the two siblings stay where they were. The splice covers n.at to o.End,
    // with parent -1.
    const Bytes swapped = Cat(Cat(p.Element(other), between), p.Element(node));
    m.file =
        p.WithMessage(Splice(p.message, p.map, -1, n.at, o.End(), swapped));
    m.what += "swapped with its sibling at message+" + Hex(o.at);
    // Only the order inside a certificate set or an unsigned attribute set may change without a
    // refusal.
    m.expected = IsCertificateSet(p.map, n.parent) ||
                         IsUnsignedAttributeSet(p.map, n.parent)
                     ? Expected::MayPass
                     : Expected::Refused;
  }
  }
  return m;
}

std::size_t Get16(const Bytes &bytes, std::size_t at) {
  // A little-endian 16-bit value.
  return bytes[at] | bytes[at + 1] << 8;
}

Mutant TableFields(const SignedProgram &p, Rng &rng) {
  Mutant m;
  m.file = p.file;
  const std::size_t tableSize = p.file.size() - p.tableAt;
  // The entry's 8 header bytes (length at +0, revision at +4, type at +6), then the message.
  // Anything past signatureEnd is alignment.
  const std::size_t signatureEnd = 8 + p.message.size();
  // The directory entry's size is the four bytes after its address.
  const std::size_t sizeAt = p.securityEntryAt + 4;
  switch (rng.Below(8)) {
  case 0: {
    const std::size_t sizes[] = {
        tableSize + 1,
        tableSize - 1,
        tableSize + 8,
        tableSize - 8,
        0,
        0xffffffff,
        signatureEnd,
        8,
        static_cast<std::size_t>(rng.Next() & 0xffffffff)};
    Put32(m.file, sizeAt, rng.Pick(sizes));
    m.what = "directory size " + Hex(Get32(m.file, sizeAt));
    break;
  }
  case 1: {
    const std::size_t addresses[] = {
        p.tableAt + 1,
        p.tableAt - 1,
        p.tableAt + 8,
        p.tableAt - 8,
        0,
        p.file.size(),
        0xffffffff,
        static_cast<std::size_t>(rng.Next() & 0xffffffff)};
    Put32(m.file, p.securityEntryAt, rng.Pick(addresses));
    m.what = "directory address " + Hex(Get32(m.file, p.securityEntryAt));
    break;
  }
  case 2: {
    const std::size_t lengths[] = {0,
                                   8,
                                   signatureEnd - 1,
                                   signatureEnd,
                                   tableSize,
                                   tableSize + 1,
                                   tableSize + 8,
                                   0xffffffff,
                                   signatureEnd - 4 +
                                       rng.Below(tableSize - signatureEnd + 9)};
    Put32(m.file, p.tableAt, rng.Pick(lengths));
    m.what = "entry length " + Hex(Get32(m.file, p.tableAt));
    break;
  }
  case 3: {
    const std::size_t revisions[] = {
        0x0100, 0x0000, 0x0201, 0x2000,
        static_cast<std::size_t>(rng.Next() & 0xffff)};
    const std::size_t revision = rng.Pick(revisions);
    m.file[p.tableAt + 4] = static_cast<unsigned char>(revision);
    m.file[p.tableAt + 5] = static_cast<unsigned char>(revision >> 8);
    m.what = "entry revision " + Hex(Get16(m.file, p.tableAt + 4));
    break;
  }
  case 4: {
    const std::size_t types[] = {0x0001, 0x0000, 0x0003, 0x0004,
                                 static_cast<std::size_t>(rng.Next() & 0xffff)};
    const std::size_t type = rng.Pick(types);
    m.file[p.tableAt + 6] = static_cast<unsigned char>(type);
    m.file[p.tableAt + 7] = static_cast<unsigned char>(type >> 8);
    m.what = "entry type " + Hex(Get16(m.file, p.tableAt + 6));
    break;
  }
  case 5:
    // Sets one existing alignment byte to a value from 1 to 255. With no alignment bytes, it
    // appends eight zero bytes and grows the entry's length too only if this program's length
    // counts padding.
    if (tableSize > signatureEnd) {
      const std::size_t at =
          p.tableAt + signatureEnd + rng.Below(tableSize - signatureEnd);
      m.file[at] = static_cast<unsigned char>(1 + rng.Below(255));
      m.what = "alignment byte " + Hex(m.file[at]) + " at table+" +
               Hex(at - p.tableAt);
    } else {
      m.file.resize(m.file.size() + 8, 0);
      Put32(m.file, sizeAt, tableSize + 8);
      if (p.lengthCountsPadding)
        Put32(m.file, p.tableAt, tableSize + 8);
      m.what = "eight zero bytes of alignment that nothing needs";
    }
    break;
  case 6: {
    const std::size_t count = 1 + rng.Below(64);
    m.file = Cat(m.file, RandomBytes(rng, count));
    // fix 0 leaves both sizes as they were, 1 fits the directory's size, 2 fits both.
    const int fix = static_cast<int>(rng.Below(3));
    if (fix >= 1)
      Put32(m.file, sizeAt, tableSize + count);
    if (fix == 2)
      Put32(m.file, p.tableAt, tableSize + count);
    m.what = std::to_string(count) + " bytes appended, " +
             (fix == 0   ? "the table as it was"
              : fix == 1 ? "the directory's size made to fit"
                         : "both sizes made to fit");
    break;
  }
  default:
    m.file = Cat(m.file, Bytes(p.file.begin() + p.tableAt, p.file.end()));
    // The directory size doubles to cover the table and its copy.
    Put32(m.file, sizeAt, 2 * tableSize);
    m.what = "a second entry, a copy of the first";
  }
  return m;
}

// levels of tag around inner, written outermost first without copying inner
// once a level.
Bytes Wrapped(const Bytes &inner, std::size_t levels, unsigned char tag) {
  std::vector<std::size_t> sizes = {inner.size()};
  // sizes[k] is the size of k levels around inner, built from the inside out. For a 2-byte inner
  // and 2 levels with one-byte lengths, sizes is {2, 4, 6} and out is tag, 4, tag, 2, inner.
  for (std::size_t k = 0; k < levels; ++k)
    sizes.push_back(sizes.back() + 1 + DerLength(sizes.back()).size());
  Bytes out;
  // A single reservation, so even 200000 levels never reallocate.
  out.reserve(sizes.back());
  for (std::size_t k = levels; k-- > 0;) {
    out.push_back(tag);
    const Bytes length = DerLength(sizes[k]);
    out.insert(out.end(), length.begin(), length.end());
  }
  out.insert(out.end(), inner.begin(), inner.end());
  return out;
}

const Bytes kNestedSignatureOid = {0x06, 0x0a, 0x2b, 0x06, 0x01, 0x04,
                                   0x01, 0x82, 0x37, 0x02, 0x04, 0x01};
const Bytes kRfc3161TokenOid = {0x06, 0x0a, 0x2b, 0x06, 0x01, 0x04,
                                0x01, 0x82, 0x37, 0x03, 0x03, 0x01};
const Bytes kCountersignatureOid = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                    0xf7, 0x0d, 0x01, 0x09, 0x06};

// The program's signature with attributes added to its signer's unsigned
// ones.
Bytes WithUnsignedAttributes(const SignedProgram &p, int signer,
                             const Bytes &attributes) {
  // Checks the signer's last child. If it already is the unsigned set the attributes go at its
  // end; otherwise a new 0xa1 element holding them is added at the signer's end.
  const int set = ChildrenOf(p.map, signer).back();
  if (IsUnsignedAttributeSet(p.map, set))
    return Splice(p.message, p.map, set, p.map[set].End(), p.map[set].End(),
                  attributes);
  return Splice(p.message, p.map, signer, p.map[signer].End(),
                p.map[signer].End(), Tlv(0xa1, attributes));
}

// The program's signature with message as its nested signature.
Bytes WithNestedSignature(const SignedProgram &p, int signer,
                          const Bytes &message) {
  return WithUnsignedAttributes(
      p, signer, Tlv(0x30, Cat(kNestedSignatureOid, Tlv(0x31, message))));
}

// count attributes of made-up types, each its own (1.2.3.i), each with one
// NULL, among the signer's unsigned or signed ones: as wide as a signature
// gets within the reader's bound. Both are read before any signature is
// verified.
Mutant ManyAttributes(const SignedProgram &p, std::size_t count,
                      bool authenticated) {
  Mutant m;
  const int signer = OutermostSigner(p.map);
  // An empty file is returned, which no check can pass.
  if (signer < 0)
    return m; // no file: refused
  Bytes attributes;
  for (std::size_t i = 0; i < count; ++i) {
    Bytes arc;
    // Base 128, with 0x80 on every byte but the last. The empty() test gives i = 0 a single 0x00
    // byte, and 200 gives {0x81, 0x48}.
    for (std::size_t rest = i; arc.empty() || rest != 0; rest >>= 7)
      arc.insert(arc.begin(), static_cast<unsigned char>(
                                  (rest & 0x7f) | (arc.empty() ? 0 : 0x80)));
    const Bytes oid = Tlv(0x06, Cat({0x2a, 0x03}, arc));
    const Bytes attribute = Tlv(0x30, Cat(oid, {0x31, 0x02, 0x05, 0x00}));
    attributes.insert(attributes.end(), attribute.begin(), attribute.end());
  }
  // The signer's fourth child is used only when it is tagged 0xa0; otherwise the attributes go
  // among the unsigned ones.
  const int signedSet = ChildrenOf(p.map, signer)[3];
  m.file = p.WithMessage(authenticated && p.map[signedSet].tag == 0xa0
                             ? Splice(p.message, p.map, signedSet,
                                      p.map[signedSet].End(),
                                      p.map[signedSet].End(), attributes)
                             : WithUnsignedAttributes(p, signer, attributes));
  m.what = std::to_string(count) + (authenticated ? " signed" : " unsigned") +
           " attributes of made-up types";
  return m;
}

// The program's own signature nested in itself, levels deep: every part
// genuine, passing as long as it stays within the depth the check follows.
Mutant NestedInItself(const SignedProgram &p, std::size_t levels) {
  Mutant m;
  const int signer = OutermostSigner(p.map);
  if (signer < 0)
    return m; // no file: refused
  Bytes message = p.message;
  // Each level puts the original p's signature around the message built so far, so level 1 is p
  // nested in p.
  for (std::size_t k = 0; k < levels; ++k)
    message = WithNestedSignature(p, signer, message);
  m.file = p.WithMessage(message);
  m.what =
      "its own signature nested in itself " + std::to_string(levels) + " deep";
  const bool nests =
      UnsignedAttributeOf(p.message, p.map, signer, kNestedSignatureOid) >= 0;
  const bool stamped =
      UnsignedAttributeOf(p.message, p.map, signer, kRfc3161TokenOid) >= 0 ||
      UnsignedAttributeOf(p.message, p.map, signer, kCountersignatureOid) >= 0;
  // A nested signature's stamp lies one deeper than it.
  const bool deepEnough = levels + (stamped ? 1 : 0) <= 3;
  m.expected = !nests && deepEnough ? Expected::MayPass : Expected::Refused;
  return m;
}

Mutant Nesting(const SignedProgram &p, Rng &rng) {
  Mutant m;
  const int node = TargetNode(p, rng);
  const DerNode &n = p.map[node];
  // From a few levels to past the message's bound of 1 MiB.
  const std::size_t depths[] = {1, 2, 3, 64, 4096, 100000, 200000};
  const std::size_t levels = rng.Pick(depths);
  m.what = Where(p, node) + ": ";
  switch (rng.Below(6)) {
  case 0:
    m.file = Replaced(p, node, Wrapped(p.Element(node), levels, 0x30));
    m.what += "wrapped in " + std::to_string(levels) + " SEQUENCEs";
    break;
  case 1: {
    // The element's own tag with bit 0x20 set.
    const unsigned char tag = static_cast<unsigned char>(n.tag | 0x20);
    m.file = Replaced(p, node, Wrapped(p.Element(node), levels, tag));
    m.what += "wrapped in " + std::to_string(levels) + " of its own tag";
    break;
  }
  case 2:
    m.file = Replaced(p, node, Wrapped({0x05, 0x00}, levels, 0x30));
    m.what += "replaced by a NULL in " + std::to_string(levels) + " SEQUENCEs";
    break;
  case 3: {
    Bytes nest;
    for (std::size_t k = 0; k < levels; ++k)
      nest.insert(nest.end(), {0x30, 0x80});
    nest.insert(nest.end(), {0x05, 0x00});
    nest.resize(nest.size() + 2 * levels, 0);
    m.file = Replaced(p, node, nest);
    m.what += "replaced by " + std::to_string(levels) +
              " SEQUENCEs of indefinite length";
    break;
  }
  case 4:
    // One to six levels.
    return NestedInItself(p, 1 + rng.Below(6));
  default: {
    const std::size_t widths[] = {2, 1000, 60000};
    return ManyAttributes(p, rng.Pick(widths), rng.OneIn(2));
  }
  }
  return m;
}

// The program itself but for the form of the entry's length, which may or
// may not count the alignment bytes.
bool SameAsProgram(const SignedProgram &p, const Bytes &file) {
  if (file.size() != p.file.size() ||
      !std::equal(file.begin(), file.begin() + p.tableAt, p.file.begin()) ||
      !std::equal(file.begin() + p.tableAt + 4, file.end(),
                  p.file.begin() + p.tableAt + 4))
    return false;
  const std::size_t length = Get32(file, p.tableAt);
  return length == 8 + p.message.size() || length == file.size() - p.tableAt;
}

// The program with another program's whole signature: the programs are one
// program signed in several ways, so each signature is a genuine one of
// every program here.
bool WearsAnotherSignature(const std::vector<SignedProgram> &programs,
                           const SignedProgram &p, const Bytes &file) {
  for (const SignedProgram &other : programs) {
    if (other.message != p.message && file == p.WithMessage(other.message))
      return true;
  }
  return false;
}

} // namespace

const char *MutantFamilyName(MutantFamily family) {
  switch (family) {
  case MutantFamily::TableBytes:
    return "TableBytes";
  case MutantFamily::Lengths:
    return "Lengths";
  case MutantFamily::Tags:
    return "Tags";
  case MutantFamily::Truncations:
    return "Truncations";
  case MutantFamily::Elements:
    return "Elements";
  case MutantFamily::TableFields:
    return "TableFields";
  case MutantFamily::Nesting:
    return "Nesting";
  }
  return "?";
}

Mutant MakeMutant(const std::vector<SignedProgram> &programs,
                  MutantFamily family, std::uint64_t seed, std::size_t index) {
  Rng rng(MutantSeed(seed, family, index));
  // Indices cycle through the programs: with 3 programs, index 7 uses programs[1]. The list must
  // not be empty.
  const SignedProgram &p = programs[index % programs.size()];
  Mutant m;
  switch (family) {
  case MutantFamily::TableBytes:
    m = TableBytes(p, rng);
    break;
  case MutantFamily::Lengths:
    m = Lengths(p, rng);
    break;
  case MutantFamily::Tags:
    m = Tags(p, rng);
    break;
  case MutantFamily::Truncations:
    m = Truncations(p, rng);
    break;
  case MutantFamily::Elements:
    m = Elements(programs, p, rng);
    break;
  case MutantFamily::TableFields:
    m = TableFields(p, rng);
    break;
  case MutantFamily::Nesting:
    m = Nesting(p, rng);
    break;
  }
  m.what = p.name + ": " + m.what;
  // This overrides the family's expectation: a file that matches its program except for the
  // length's form must pass. Failing that, a file wearing another program's genuine signature may
  // pass; otherwise the family's choice stands.
  if (SameAsProgram(p, m.file))
    m.expected = Expected::Passes;
  else if (WearsAnotherSignature(programs, p, m.file))
    m.expected = Expected::MayPass;
  return m;
}

} // namespace launchtest
