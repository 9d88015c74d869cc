// UTF-8 validation and repair; see utf8.h.
#include "json/utf8.h"

#include "platform/text.h"

namespace quorel {

size_t ValidSequenceLength(std::string_view s, size_t i) {
  // Reading past the end gives 0x100, which fails every range test. A sequence cut off at the end
  // of the text therefore gives 0 and never reads out of bounds.
  auto at = [&](size_t k) -> unsigned {
    return k < s.size() ? static_cast<unsigned char>(s[k]) : 0x100;
  };
  auto cont = [](unsigned b) { return b >= 0x80 && b <= 0xbf; };
  unsigned b0 = at(i), b1 = at(i + 1);
  // Two-byte leads start at C2, because C0 and C1 could only encode ASCII in overlong form.
  if (b0 >= 0xc2 && b0 <= 0xdf) return cont(b1) ? 2 : 0;
  unsigned lo = 0x80, hi = 0xbf;
  // After E0 the second byte must be at least A0, which rules out overlong forms. After ED it must
  // be at most 9F, which rules out surrogates, so ED A0 80 gives 0.
  if (b0 == 0xe0) lo = 0xa0;
  if (b0 == 0xed) hi = 0x9f;
  if (b0 >= 0xe0 && b0 <= 0xef) {
    return (b1 >= lo && b1 <= hi && cont(at(i + 2))) ? 3 : 0;
  }
  // lo and hi are still 80 and BF for leads F0 to F4. F0 needs at least 90, and F4 allows at most
  // 8F, which keeps the code point within U+10FFFF.
  if (b0 == 0xf0) lo = 0x90;
  if (b0 == 0xf4) hi = 0x8f;
  if (b0 >= 0xf0 && b0 <= 0xf4) {
    return (b1 >= lo && b1 <= hi && cont(at(i + 2)) && cont(at(i + 3))) ? 4 : 0;
  }
  return 0;
}

namespace {

// The value of the escape "\uXXXX" starting at s[i], or -1.
int EscapedUnit(std::string_view s, size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int value = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    const int digit = HexDigitValue(s[k]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

std::string WithReplacementCharacters(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // inString flips on each quote outside an escape. Escapes are consumed in pairs, so \" does not
  // flip it, and a backslash outside a string is copied as plain text.
  bool inString = false;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      size_t n = ValidSequenceLength(s, i);
      if (n == 0) {
        out.append("\xef\xbf\xbd");
        ++i;
      } else {
        out.append(s.substr(i, n));
        i += n;
      }
      continue;
    }
    if (inString && c == '\\') {
      int unit = EscapedUnit(s, i);
      if (unit >= 0xd800 && unit <= 0xdbff) {
        int low = EscapedUnit(s, i + 6);
        if (low >= 0xdc00 && low <= 0xdfff) {
          out.append(s.substr(i, 12));
          i += 12;
        } else {
          out.append("\\ufffd");
          i += 6;
        }
        continue;
      }
      if (unit >= 0xdc00 && unit <= 0xdfff) {
        out.append("\\ufffd");
        i += 6;
        continue;
      }
      // Any other escape: copy the backslash and the character it escapes.
      out.append(s.substr(i, 2));
      // A backslash as the last byte is copied alone; i then passes the end and the loop stops.
      i += 2;
      continue;
    }
    if (c == '"') inString = !inString;
    out.push_back(static_cast<char>(c));
    ++i;
  }
  return out;
}

}  // namespace quorel
