// The list entry parser that the built list and the machine policy share:
// which entries it takes, and why it refuses the others (the same reasons the
// build's configure gives, cmake/AllowedOrigins.cmake); which pages an entry
// serves; and how the machine policy's value splits into entries.
#include "access/OriginPattern.h"
#include "access/PageOrigin.h"
#include "access/PolicyOrigins.h"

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
      // Read into 32 bits it would wrap to 8443.
      {"https://x.example:4294975739", "a port out of 1-65535"},
      {"https://x.example:008443", "a port out of 1-65535"},
      {"https://palomir.test:08443", "a port with a leading zero"},
      {"https://palomir.test:443",
       "the default port 443, which an origin never names"},
      {"https://palomir.test.", "a trailing dot"},
      {"https://.palomir.test", "an empty label"},
      {"https://a..palomir.test", "an empty label"},
      {"https://*..palomir.test", "an empty label"},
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

TEST(OriginPattern, WildcardsServeWholeLabelsUnderANameNeverAnAddress) {
  struct Case {
    const char *entry;
    const char *page;
    bool served;
  };
  const Case cases[] = {
      {"https://*.palomir.test", "https://a.palomir.test", true},
      {"https://*.palomir.test", "https://A.b.Palomir.TEST", true},
      {"https://*.palomir.test", "https://palomir.test", false},
      {"https://*.palomir.test", "https://apalomir.test", false},
      {"https://*.palomir.test:8443", "https://a.palomir.test:8443", true},
      {"https://*.palomir.test:8443", "https://a.palomir.test", false},
      // A host whose last label is a number is an address, whatever the
      // entry's labels.
      {"https://*.0.1", "https://10.0.0.1", false},
      {"https://*.0.0.1", "https://127.0.0.1", false},
      {"https://*.1", "https://a.1", false},
      {"https://10.0.0.1", "https://10.0.0.1", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " for " + c.page);
    OriginPattern pattern;
    std::string reason;
    ASSERT_TRUE(ParseOriginPattern(c.entry, pattern, reason)) << reason;
    PageOrigin page;
    ASSERT_TRUE(ParsePageOrigin(c.page, page));
    EXPECT_EQ(OriginMatches(page, pattern), c.served);
  }
}

// Wine's registry adds a terminator that was never written, so a value
// without its own is shown here, on the units as they were read.
TEST(PolicyValue, SplitsIntoEntriesTheLastOneEvenWithoutItsTerminators) {
  using Entries = std::vector<std::string>;
  const std::wstring a = L"https://a.example";
  const std::wstring b = L"https://b.example";
  const std::wstring nul(1, L'\0');
  struct Case {
    const char *what;
    std::wstring units;
    Entries entries;
  };
  const Case cases[] = {
      {"both terminators",
       a + nul + b + nul + nul,
       {"https://a.example", "https://b.example"}},
      {"one terminator",
       a + nul + b + nul,
       {"https://a.example", "https://b.example"}},
      {"none", a + nul + b, {"https://a.example", "https://b.example"}},
      {"a single entry without any", a, {"https://a.example"}},
      {"an empty entry ends the list",
       a + nul + nul + b + nul + nul,
       {"https://a.example"}},
      {"an empty value", L"", {}},
      {"an empty first entry", nul + a + nul + nul, {}},
      // Narrowed to bytes, U+0161 reads as 'a' and U+012E as '.': another
      // site. The entry is dropped whole, its neighbours kept.
      {"non-ASCII units",
       L"https://\u0161hop.example" + nul + L"https://a\u012eexample" + nul +
           b + nul + L"https://b.example\u0080" + nul + nul,
       {"", "", "https://b.example", ""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SplitPolicyValue(c.units), c.entries);
  }
}

} // namespace
