// ReadJSONEvents: a strict JSON reader that reports what it reads as
// events, the way nlohmann::json::sax_parse does (same events, same
// arguments, same verdict on every input, as its tests check), for the
// state file and each repair read back from memory, where nlohmann's lexer,
// which builds every token a byte at a time, was most of the start-up.
//
// The text must hold exactly one JSON value (RFC 8259), with white space
// around it and an optional UTF-8 byte-order mark before it; a NUL byte
// after the value ends the text. Strings must
// be valid UTF-8 with no raw control characters; escaped surrogates must
// pair. Numbers without a fraction or an exponent go to number_unsigned
// (no sign) or number_integer (a minus sign) when they fit in 64 bits, and
// to number_float otherwise, with their text; a number beyond the range of
// a double is refused.
//
// The handler has nlohmann's SAX methods: null(), boolean(bool),
// number_integer(int64_t), number_unsigned(uint64_t),
// number_float(double, const std::string&), string(std::string&),
// key(std::string&), start_object(size_t), end_object(),
// start_array(size_t), end_array(). Each returns false to stop the reading.
// The reader keeps its own stack (it never recurses): nesting is limited by
// the handler only. Returns whether the whole text was read and no handler
// call returned false. Thread-safe: no shared state.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace quorel {
namespace json_events {

inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline void AppendUTF8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The length of the valid UTF-8 sequence that starts at `p` (a byte of
// 0x80 or more), or 0 when there is none before `end`.
inline size_t UTF8SequenceLength(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = *p;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<size_t>(end - p) < length) return 0;
  if (p[1] < low || p[1] > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  }
  return length;
}

// Reads the string whose opening quote is at `at` into `out`; `at` ends
// past the closing quote. False when it is not a valid string.
inline bool ReadString(std::string_view text, size_t& at, std::string& out) {
  out.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at + 1;
  const auto* end = reinterpret_cast<const unsigned char*>(text.data()) + text.size();
  for (;;) {
    // The plain run up to the next byte that needs a look.
    const unsigned char* run = p;
    while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
    out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
    if (p >= end || *p < 0x20) return false;
    if (*p == '"') {
      at = static_cast<size_t>(p + 1 - reinterpret_cast<const unsigned char*>(text.data()));
      return true;
    }
    if (*p >= 0x80) {
      size_t length = UTF8SequenceLength(p, end);
      if (length == 0) return false;
      out.append(reinterpret_cast<const char*>(p), length);
      p += length;
      continue;
    }
    // An escape.
    if (end - p < 2) return false;
    switch (p[1]) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        auto hex4 = [&](const unsigned char* h, uint32_t* value) {
          if (end - h < 4) return false;
          uint32_t v = 0;
          for (int i = 0; i < 4; ++i) {
            int d = HexDigitValue(static_cast<char>(h[i]));
            if (d < 0) return false;
            v = (v << 4) | static_cast<uint32_t>(d);
          }
          *value = v;
          return true;
        };
        uint32_t cp = 0;
        if (!hex4(p + 2, &cp)) return false;
        p += 6;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          uint32_t low = 0;
          if (end - p < 6 || p[0] != '\\' || p[1] != 'u' || !hex4(p + 2, &low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) return false;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          p += 6;
        }
        AppendUTF8(out, cp);
        continue;
      }
      default:
        return false;
    }
    p += 2;
  }
}

// Reads the number at `at` (RFC 8259's grammar) and reports it.
template <typename Handler>
bool ReadNumber(std::string_view text, size_t& at, Handler& handler, std::string& scratch) {
  const size_t start = at;
  size_t i = at;
  auto digit = [&](size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  if (!digit(i)) return false;
  if (text[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  bool integral = true;
  if (i < text.size() && text[i] == '.') {
    integral = false;
    ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    integral = false;
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  at = i;
  scratch.assign(text.data() + start, i - start);
  if (integral) {
    char* parsedEnd = nullptr;
    errno = 0;
    if (negative) {
      long long v = std::strtoll(scratch.c_str(), &parsedEnd, 10);
      if (errno == 0 && parsedEnd == scratch.c_str() + scratch.size()) {
        return handler.number_integer(static_cast<int64_t>(v));
      }
    } else {
      unsigned long long v = std::strtoull(scratch.c_str(), &parsedEnd, 10);
      if (errno == 0 && parsedEnd == scratch.c_str() + scratch.size()) {
        return handler.number_unsigned(static_cast<uint64_t>(v));
      }
    }
  }
  const double v = std::strtod(scratch.c_str(), nullptr);
  if (!std::isfinite(v)) return false;  // beyond any double: refused
  return handler.number_float(v, scratch);
}

}  // namespace json_events

template <typename Handler>
bool ReadJSONEvents(std::string_view text, Handler& handler) {
  using namespace json_events;
  size_t at = 0;
  if (!text.empty() && static_cast<unsigned char>(text[0]) == 0xEF) {
    if (text.substr(0, 3) != "\xEF\xBB\xBF") return false;
    at = 3;
  }
  // The open objects ('{') and lists ('['), innermost last.
  std::vector<char> open;
  std::string buffer, number;
  auto skipSpace = [&] {
    while (at < text.size() && IsSpace(text[at])) ++at;
  };
  auto literal = [&](std::string_view word) {
    if (text.substr(at, word.size()) != word) return false;
    at += word.size();
    return true;
  };
  // A member's key and the colon after it; its value comes next.
  auto readKey = [&] {
    skipSpace();
    if (at >= text.size() || text[at] != '"' || !ReadString(text, at, buffer)) return false;
    if (!handler.key(buffer)) return false;
    skipSpace();
    if (at >= text.size() || text[at] != ':') return false;
    ++at;
    return true;
  };
  // Each turn reads one value, then closes what it ends and moves past the
  // comma to the next value (and its key, inside an object).
  for (;;) {
    skipSpace();
    if (at >= text.size()) return false;
    bool valueDone = true;
    switch (text[at]) {
      case '{':
        ++at;
        if (!handler.start_object(static_cast<size_t>(-1))) return false;
        skipSpace();
        if (at < text.size() && text[at] == '}') {
          ++at;
          if (!handler.end_object()) return false;
        } else {
          if (!readKey()) return false;
          open.push_back('{');
          valueDone = false;
        }
        break;
      case '[':
        ++at;
        if (!handler.start_array(static_cast<size_t>(-1))) return false;
        skipSpace();
        if (at < text.size() && text[at] == ']') {
          ++at;
          if (!handler.end_array()) return false;
        } else {
          open.push_back('[');
          valueDone = false;
        }
        break;
      case '"':
        if (!ReadString(text, at, buffer) || !handler.string(buffer)) return false;
        break;
      case 't':
        if (!literal("true") || !handler.boolean(true)) return false;
        break;
      case 'f':
        if (!literal("false") || !handler.boolean(false)) return false;
        break;
      case 'n':
        if (!literal("null") || !handler.null()) return false;
        break;
      default:
        if (!ReadNumber(text, at, handler, number)) return false;
        break;
    }
    if (!valueDone) continue;
    // After a value: close what ends here, then go on to the next value.
    for (;;) {
      skipSpace();
      // As nlohmann's reader does, a NUL byte ends the text.
      if (open.empty()) return at == text.size() || text[at] == '\0';
      if (at >= text.size()) return false;
      const char c = text[at++];
      if (c == ',') {
        if (open.back() == '{' && !readKey()) return false;
        break;
      }
      if (c == '}' && open.back() == '{') {
        open.pop_back();
        if (!handler.end_object()) return false;
      } else if (c == ']' && open.back() == '[') {
        open.pop_back();
        if (!handler.end_array()) return false;
      } else {
        return false;
      }
    }
  }
}

}  // namespace quorel
