// The strict reading of DER and of DER times: what a signed message may hold
// is decided here, so every laxity would let bytes through unread.
#include "launcher/Der.h"
#include "launcher/DerTime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

DerBytes Bytes(const std::vector<unsigned char> &bytes) {
  return {bytes.data(), bytes.size()};
}

TEST(Der, TakesOnlyShortestDefiniteLengths) {
  struct Case {
    std::vector<unsigned char> bytes;
    bool taken;
  };
  std::vector<unsigned char> long128(3 + 128, 0);
  long128[0] = 0x04, long128[1] = 0x81, long128[2] = 0x80;
  const Case cases[] = {
      {{0x04, 0x01, 0xaa}, true},
      {{0x04, 0x00}, true},
      {long128, true},
      {{0x04, 0x81, 0x01, 0xaa}, false},       // long form for a short length
      {{0x04, 0x82, 0x00, 0x01, 0xaa}, false}, // a leading zero length byte
      {{0x30, 0x80, 0x00, 0x00}, false},       // indefinite
      {{0x04, 0x02, 0xaa}, false},             // longer than what is there
      {{0x1f, 0x01, 0x01, 0x00}, false},       // a multi-byte tag
      {{0x04}, false},
      {{0x04, 0x85, 1, 0, 0, 0, 0}, false}, // five length bytes
  };
  for (const Case &c : cases) {
    DerBytes rest = Bytes(c.bytes);
    DerElement element;
    EXPECT_EQ(der::Take(rest, element), c.taken)
        << testing::PrintToString(c.bytes);
  }
  // Whole: one element and nothing after it.
  const std::vector<unsigned char> trailing = {0x04, 0x01, 0xaa, 0x00};
  DerElement element;
  EXPECT_FALSE(der::Whole(Bytes(trailing), 0x04, element));
}

// Read before the platform parses a message: some platforms' decoders
// crash on what this refuses (Wine's chain engine on an empty identifier).
TEST(Der, WellFormedThroughoutEntersConstructedElementsToABound) {
  struct Case {
    std::vector<unsigned char> bytes;
    int depth;
    bool wellFormed;
  };
  const Case cases[] = {
      {{0x30, 0x05, 0x06, 0x03, 0x55, 0x1d, 0x0f}, 2, true},
      {{0x30, 0x02, 0x06, 0x00}, 2, false},             // an empty identifier
      {{0x30, 0x03, 0x06, 0x01, 0x81}, 2, false},       // an arc unended
      {{0x30, 0x04, 0x06, 0x02, 0x80, 0x01}, 2, false}, // a padded arc
      {{0x30, 0x03, 0x30, 0x01, 0x00}, 2, false},       // inside: cut short
      {{0x30, 0x04, 0x30, 0x02, 0x05, 0x00}, 2, false}, // three deep
      {{0x30, 0x04, 0x30, 0x02, 0x05, 0x00}, 3, true},
      {{0x04, 0x02, 0x30, 0x05}, 1, true}, // an OCTET STRING's bytes
      // [3] { { { OID, OCTET STRING { SEQUENCE { OID } } } } }: a
      // certificate's extension, whose value is read too.
      {{0xa3, 0x0d, 0x30, 0x0b, 0x30, 0x09, 0x06, 0x03, 0x55, 0x1d, 0x25, 0x04,
        0x02, 0x30, 0x00},
       4,
       true},
      {{0xa3, 0x0f, 0x30, 0x0d, 0x30, 0x0b, 0x06, 0x03, 0x55, 0x1d, 0x25, 0x04,
        0x04, 0x30, 0x02, 0x06, 0x00},
       5,
       false},
      {{0x30, 0x00, 0x05}, 1, false}, // a byte left over
  };
  for (const Case &c : cases)
    EXPECT_EQ(der::WellFormed(Bytes(c.bytes), c.depth), c.wellFormed)
        << testing::PrintToString(c.bytes) << " depth " << c.depth;
}

TEST(Der, ComparesObjectIdentifiersByTheirOneEncoding) {
  struct Case {
    std::vector<unsigned char> value;
    const char *dotted;
    bool same;
  };
  const Case cases[] = {
      {{0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x02},
       "1.2.840.113549.1.7.2",
       true},
      {{0x55, 0x1d, 0x25}, "2.5.29.37", true},
      {{0x88, 0x37}, "2.999", true},
      {{0x2b, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x03, 0x03, 0x01},
       "1.3.6.1.4.1.311.3.3.1",
       true},
      {{0x2a, 0x80, 0x01}, "1.2.1", false},          // a padded arc
      {{0x2a, 0x86, 0x48}, "1.2.840.113549", false}, // cut short
      {{0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01}, "1.2.840.113549", false},
      {{}, "1.2", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(der::OidIs(Bytes(c.value), c.dotted), c.same) << c.dotted;
}

ULONGLONG Ticks(const FILETIME &time) {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) |
         time.dwLowDateTime;
}

TEST(DerTime, ReadsUtcTimesOfBothKindsAndRefusesTheRest) {
  struct Case {
    unsigned char tag;
    std::string text;
    bool read;
    SYSTEMTIME expected;
    WORD extraTicks;
  };
  const Case cases[] = {
      {0x18, "20150601000000Z", true, {2015, 6, 0, 1, 0, 0, 0, 0}, 0},
      {0x18, "20240229235959.5Z", true, {2024, 2, 0, 29, 23, 59, 59, 500}, 0},
      {0x18,
       "20000229120000.1234567Z",
       true,
       {2000, 2, 0, 29, 12, 0, 0, 123},
       4567},
      {0x17, "150601000000Z", true, {2015, 6, 0, 1, 0, 0, 0, 0}, 0},
      {0x17, "491231235959Z", true, {2049, 12, 0, 31, 23, 59, 59, 0}, 0},
      {0x17, "500101000000Z", true, {1950, 1, 0, 1, 0, 0, 0, 0}, 0},
      {0x18, "20230229000000Z", false, {}, 0}, // no 29 February
      {0x18, "20150601000000", false, {}, 0},  // no zone
      {0x18, "20150601000000+0100", false, {}, 0},
      {0x18, "20151301000000Z", false, {}, 0},
      {0x18, "20150601240000Z", false, {}, 0},
      {0x18, "20150601000060Z", false, {}, 0},
      {0x18, "2015060100000Z", false, {}, 0},
      {0x18, "20150601000000.Z", false, {}, 0},
      {0x17, "20150601000000Z", false, {}, 0},
      {0x04, "20150601000000Z", false, {}, 0},
  };
  for (const Case &c : cases) {
    std::vector<unsigned char> bytes = {
        c.tag, static_cast<unsigned char>(c.text.size())};
    bytes.insert(bytes.end(), c.text.begin(), c.text.end());
    DerBytes rest = Bytes(bytes);
    DerElement element;
    ASSERT_TRUE(der::Take(rest, element));
    FILETIME read = {};
    ASSERT_EQ(ReadDerTime(element, read), c.read) << c.text;
    if (!c.read)
      continue;
    FILETIME expected = {};
    ASSERT_TRUE(SystemTimeToFileTime(&c.expected, &expected));
    EXPECT_EQ(Ticks(read), Ticks(expected) + c.extraTicks) << c.text;
  }
}

} // namespace
