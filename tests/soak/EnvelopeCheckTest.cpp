// The soak and the random driver trust this reader to tell a good answer from
// any other text: it must refuse every near miss.
#include "host/runs/EnvelopeCheck.h"

#include <gtest/gtest.h>

namespace {

// Accepted are the three members in the order result, status, description, with a description that
// fits the status. Here 9999 allows "unknown error", while 0 and 1510 refuse it. status must be a
// plain integer, so 0.0, 00 and "0" fail.
TEST(EnvelopeCheck, AcceptsOnlyTheThreeMembersWithAKnownStatus) {
  struct Case {
    std::string text;
    bool accepted;
  };
  // Refusals also cover broken strings (an unescaped quote, a lone surrogate escape, an unknown
  // escape, a raw tab, truncated, overlong or surrogate UTF-8 bytes), trailing text, a missing
  // brace, and empty input.
  const Case cases[] = {
      {R"({"result": "TRUE", "status": 0, "description": "success"})", true},
      {R"({"result": "", "status": 9999, "description": "unknown error"})",
       true},
      {R"({"result": "FALSE", "status": 1510, "description": "Insufficient Permissions for action"})",
       true},
      {R"({"result": "", "status": 1510, "description": "unknown error"})",
       false},
      {R"({"result":"a\"b\u00e9\ud83d\ude00","status":0,"description":"success"})",
       true},
      {R"({"result": "TRUE", "status": 0})", false},
      {R"({"result": "TRUE", "status": 0, "description": "success", "x": 1})",
       false},
      {R"({"status": 0, "result": "TRUE", "description": "success"})", false},
      {R"({"result": "TRUE", "status": 1, "description": "success"})", false},
      {R"({"result": "TRUE", "status": 0, "description": "unknown error"})",
       false},
      {R"({"result": "TRUE", "status": 0.0, "description": "success"})", false},
      {R"({"result": "TRUE", "status": 00, "description": "success"})", false},
      {R"({"result": "TRUE", "status": "0", "description": "success"})", false},
      {R"({"result": "TR"UE", "status": 0, "description": "success"})", false},
      {R"({"result": "\ud800", "status": 0, "description": "success"})", false},
      {R"({"result": "\q", "status": 0, "description": "success"})", false},
      {R"({"result": "TRUE", "status": 0, "description": "success"}x)", false},
      {R"({"result": "TRUE", "status": 0, "description": "success")", false},
      {"{\"result\": \"a\tb\", \"status\": 0, \"description\": \"success\"}",
       false},
      {"{\"result\": \"\xC3\", \"status\": 0, \"description\": \"success\"}",
       false},
      {"{\"result\": \"\xED\xA0\x80\", \"status\": 0, \"description\": "
       "\"success\"}",
       false},
      {"{\"result\": \"\xC0\x80\", \"status\": 0, \"description\": "
       "\"success\"}",
       false},
      {"", false},
  };
  for (const Case &c : cases) {
    // Each case gets a fresh envelope and reason; on a mismatch the reason is printed beside the
    // text.
    nphost::Envelope envelope;
    std::string why;
    EXPECT_EQ(nphost::ParseEnvelope(c.text, envelope, why), c.accepted)
        << c.text << ": " << why;
  }
}

TEST(EnvelopeCheck, GivesTheMembersUnescaped) {
  nphost::Envelope envelope;
  std::string why;
  ASSERT_TRUE(nphost::ParseEnvelope(
      R"({"result": "a\\b\u00e9", "status": 9999, "description": "unknown error"})",
      envelope, why))
      << why;
  EXPECT_EQ(envelope.result, "a\\b\xC3\xA9");
  // status is given back as a number, not as its text.
  EXPECT_EQ(envelope.status, 9999);
  EXPECT_EQ(envelope.description, "unknown error");
}

} // namespace
