// A strict JSON reader for the plug-in's answer envelope: UTF-8 checked first,
// then one object of exactly three members read by recursive descent.
#include "host/runs/EnvelopeCheck.h"

#include <cstddef>

namespace nphost {
namespace {

// RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF.
bool ValidUtf8(const std::string &text, std::string &why) {
  // The bytes are read as unsigned so that comparisons of lead bytes against 0x80 and above hold
  // whatever the sign of char is.
  const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size;) {
    const unsigned char lead = bytes[i];
    std::size_t length = 0;
    uint32_t minimum = 0;
    uint32_t value = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // Each accepted lead byte sets three things: the sequence length, the smallest scalar that
    // length may carry (this catches overlong forms) and the lead's payload bits. Leads 0xC0, 0xC1
    // and 0xF5 to 0xFF, and any stray continuation byte 0x80 to 0xBF, fall to the else branch and
    // are refused.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, minimum = 0x80, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, minimum = 0x800, value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, minimum = 0x10000, value = lead & 0x07;
    } else {
      why = "invalid UTF-8 lead byte at " + std::to_string(i);
      return false;
    }
    // This is checked before the loop reads bytes[i + k], so a sequence cut off at the end of the
    // text is never read past.
    if (size - i < length) {
      why = "truncated UTF-8 sequence at " + std::to_string(i);
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) {
        why = "invalid UTF-8 continuation at " + std::to_string(i + k);
        return false;
      }
      // Example: E2 82 AC starts from 0x2, becomes 0x82, then 0x20AC. That is at least 0x800, so
      // it is accepted.
      value = (value << 6) | (bytes[i + k] & 0x3F);
    }
    // Example: the overlong E0 80 80 decodes to 0, below the minimum 0x800, and is refused here.
    if (value < minimum || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF)) {
      why = "invalid UTF-8 scalar at " + std::to_string(i);
      return false;
    }
    i += length;
  }
  return true;
}

// A cursor m_at over borrowed text. Every read skips leading blanks and advances only past what it
// matched. m_text is a reference, so the text must outlive the reader.
class Reader {
public:
  explicit Reader(const std::string &text) : m_text(text) {}

  // The members must come in this fixed order, with a comma between them. After description, a
  // comma or a fourth member is not '}', so it fails at the closing-brace check.
  bool Envelope(nphost::Envelope &envelope) {
    Blank();
    if (!Take('{'))
      return Fail("no object");
    if (!Member("result") || !String(envelope.result) || !Next() ||
        !Member("status") || !Integer(envelope.status) || !Next() ||
        !Member("description") || !String(envelope.description))
      return false;
    Blank();
    if (!Take('}'))
      return Fail("more than three members, or no closing brace");
    Blank();
    if (m_at != m_text.size())
      return Fail("text after the object");
    return true;
  }

  const std::string &Why() const { return m_why; }

private:
  bool Fail(const std::string &why) {
    if (m_why.empty())
      m_why = why + " at offset " + std::to_string(m_at);
    return false;
  }
  void Blank() {
    while (m_at < m_text.size() &&
           (m_text[m_at] == ' ' || m_text[m_at] == '\t' ||
            m_text[m_at] == '\n' || m_text[m_at] == '\r'))
      ++m_at;
  }
  bool Take(char c) {
    if (m_at < m_text.size() && m_text[m_at] == c) {
      ++m_at;
      return true;
    }
    return false;
  }
  bool Next() {
    Blank();
    return Take(',') || Fail("no comma between members");
  }
  bool Member(const char *name) {
    Blank();
    std::string key;
    if (!String(key))
      return false;
    if (key != name)
      return Fail(std::string("member \"") + key + "\" where \"" + name +
                  "\" belongs");
    Blank();
    return Take(':') || Fail("no colon after a member name");
  }
  bool Hex4(uint32_t &unit) {
    unit = 0;
    // m_at moves with each digit, so a successful read leaves the cursor just past the four
    // digits.
    for (int k = 0; k < 4; ++k, ++m_at) {
      if (m_at >= m_text.size())
        return Fail("short \\u escape");
      const char c = m_text[m_at];
      unit <<= 4;
      if (c >= '0' && c <= '9')
        unit |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        unit |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        unit |= static_cast<uint32_t>(c - 'A' + 10);
      else
        return Fail("bad \\u escape");
    }
    return true;
  }
  // Escape only passes values below 0x10000 outside the surrogates, or combined pairs up to
  // 0x10FFFF, so every branch yields valid UTF-8.
  static void Append(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  bool Escape(std::string &out) {
    if (m_at >= m_text.size())
      return Fail("unterminated string");
    const char c = m_text[m_at++];
    switch (c) {
    case '"':
    case '\\':
    case '/':
      out += c;
      return true;
    case 'b':
      out += '\b';
      return true;
    case 'f':
      out += '\f';
      return true;
    case 'n':
      out += '\n';
      return true;
    case 'r':
      out += '\r';
      return true;
    case 't':
      out += '\t';
      return true;
    case 'u': {
      uint32_t unit = 0;
      if (!Hex4(unit))
        return false;
      if (unit >= 0xDC00 && unit <= 0xDFFF)
        return Fail("lone low surrogate escape");
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        uint32_t low = 0;
        if (!Take('\\') || !Take('u') || !Hex4(low) || low < 0xDC00 ||
            low > 0xDFFF)
          return Fail("lone high surrogate escape");
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      }
      Append(out, unit);
      return true;
    }
    default:
      return Fail("bad escape");
    }
  }
  // Raw bytes of 0x80 and above are copied as they are, because ParseEnvelope has already checked
  // the whole text as UTF-8.
  bool String(std::string &out) {
    out.clear();
    Blank();
    if (!Take('"'))
      return Fail("no string");
    while (m_at < m_text.size()) {
      const unsigned char c = static_cast<unsigned char>(m_text[m_at++]);
      if (c == '"')
        return true;
      // Control characters below 0x20 must appear escaped inside JSON strings.
      if (c < 0x20)
        return Fail("unescaped control character");
      if (c == '\\') {
        if (!Escape(out))
          return false;
      } else {
        out += static_cast<char>(c);
      }
    }
    return Fail("unterminated string");
  }
  // JSON's number grammar, restricted to integers that fit.
  bool Integer(int64_t &value) {
    Blank();
    const bool negative = Take('-');
    // A minus sign with no digit after it fails here. "-0" is accepted and yields 0.
    if (m_at >= m_text.size() || m_text[m_at] < '0' || m_text[m_at] > '9')
      return Fail("no number");
    // A lone "0" passes, but "01" is refused.
    if (m_text[m_at] == '0' && m_at + 1 < m_text.size() &&
        m_text[m_at + 1] >= '0' && m_text[m_at + 1] <= '9')
      return Fail("leading zero");
    value = 0;
    while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') {
      // The guard runs before each multiplication, so value never exceeds about ten times the
      // bound plus nine, far inside int64_t.
      if (value > 100000000000LL)
        return Fail("number too large");
      value = value * 10 + (m_text[m_at++] - '0');
    }
    // A fraction or exponent is refused rather than cut off, so 1.5 never reads as 1.
    if (m_at < m_text.size() &&
        (m_text[m_at] == '.' || m_text[m_at] == 'e' || m_text[m_at] == 'E'))
      return Fail("status is not an integer");
    if (negative)
      value = -value;
    return true;
  }

  const std::string &m_text;
  std::size_t m_at = 0;
  std::string m_why;
};

} // namespace

// `why` is cleared first, so a true return leaves it empty. The UTF-8 pass runs before the Reader,
// so the Reader only ever sees valid bytes.
bool ParseEnvelope(const std::string &text, Envelope &envelope,
                   std::string &why, Statuses statuses) {
  why.clear();
  if (!ValidUtf8(text, why))
    return false;
  Reader reader(text);
  if (!reader.Envelope(envelope)) {
    why = reader.Why();
    return false;
  }
  // Only the listed status and description pairs are accepted, with the text compared exactly and
  // case included.
  if (envelope.status == 0 && envelope.description == "success")
    return true;
  if (envelope.status == 9999 && envelope.description == "unknown error")
    return true;
  if (envelope.status == 1510 &&
      envelope.description == "Insufficient Permissions for action")
    return true;
  // The bad-input pairs count only when the caller asked for them, and only with an empty result.
  if (statuses == Statuses::WithBadInput && envelope.result.empty() &&
      ((envelope.status == 9002 &&
        envelope.description == "Missing Parameters on method") ||
       (envelope.status == 9003 &&
        envelope.description == "Method not implemented") ||
       (envelope.status == 9004 &&
        envelope.description == "API Limit Reached")))
    return true;
  // Any other pair is refused, and the reason names the status and its description.
  why = "status " + std::to_string(envelope.status) + " described as \"" +
        envelope.description + "\"";
  return false;
}

} // namespace nphost
