// The list entry parser that the built list and the machine policy share:
// which entries it takes, and why it refuses the others (the same reasons the
// build's configure gives, cmake/AllowedOrigins.cmake).
#include "access/OriginPattern.h"

#include <gtest/gtest.h>

namespace {

TEST(OriginPattern, EntriesOfTheThreeFormsAreTaken) {
  struct Case {
    const char *entry;
    const char *host;
    uint16_t port;
    bool wildcard;
  };
  const Case cases[] = {
      {"https://palomir.test", "palomir.test", 0, false},
      {"https://a-1.palomir.test:8443", "a-1.palomir.test", 8443, false},
      {"https://*.palomir.test", "palomir.test", 0, true},
      {"https://*.test:1", "test", 1, true},
      {"https://x:65535", "x", 65535, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.entry);
    OriginPattern pattern;
    std::string reason;
    ASSERT_TRUE(ParseOriginPattern(c.entry, pattern, reason)) << reason;
    EXPECT_EQ(pattern.host, c.host);
    EXPECT_EQ(pattern.port, c.port);
    EXPECT_EQ(pattern.wildcard, c.wildcard);
  }
}

TEST(OriginPattern, EveryOtherEntryIsRefusedSayingWhy) {
  struct Case {
    const char *entry;
    const char *reason;
  };
  const Case cases[] = {
      {"", "an empty entry"},
      {"http://palomir.test", "not https://"},
      {"HTTPS://palomir.test", "not https://"},
      {"palomir.test", "not https://"},
      {"*", "a bare *"},
      {"https://*", "a bare *"},
      {"https://*.", "a bare *"},
      {"https://a.*.palomir.test", "a wildcard anywhere but the first label"},
      {"https://*palomir.test", "a wildcard anywhere but the first label"},
      {"https://*.*.palomir.test", "a wildcard anywhere but the first label"},
      {"https://palomir.test/", "a path"},
      {"https://palomir.test/x", "a path"},
      {"https://palomir.test?x", "a path"},
      {"https://user@palomir.test", "a user"},
      {"https://Palomir.test", "upper case in the host"},
      {"https://palomir.test:0", "a port out of 1-65535"},
      {"https://palomir.test:65536", "a port out of 1-65535"},
      {"https://palomir.test:", "a port out of 1-65535"},
      {"https://palomir.test:-1", "a port out of 1-65535"},
      {"https://palomir.test:08443", "a port with a leading zero"},
      {"https://palomir.test:443",
       "the default port 443, which an origin never names"},
      {"https://palomir.test.", "a trailing dot"},
      {"https://.palomir.test", "an empty label"},
      {"https://a..palomir.test", "an empty label"},
      {"https://", "no host"},
      {"https://palomir_test", "a character other than a-z, 0-9, '-' and "
                               "'.' in the host"},
      {"https://palo mir.test", "a character other than a-z, 0-9, '-' and "
                                "'.' in the host"},
      {"https://[::1]", "a character other than a-z, 0-9, '-' and '.' in "
                        "the host"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.entry);
    OriginPattern pattern;
    std::string reason;
    EXPECT_FALSE(ParseOriginPattern(c.entry, pattern, reason));
    EXPECT_EQ(reason, c.reason);
  }
}

} // namespace
