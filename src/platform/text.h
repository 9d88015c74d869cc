// Text primitives every layer shares: bytes as lower-case hexadecimal
// (the one encoder behind ids, fingerprints, digests and JSON escapes), one
// hexadecimal digit read back, and white space trimmed from both ends.
// Thread-safe: no state.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quorel {

inline void AppendHex(std::string& out, std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xf]);
  }
}

inline std::string Hex(std::span<const unsigned char> bytes) {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  AppendHex(hex, bytes);
  return hex;
}

// The value of one hexadecimal digit, either case; -1 for anything else.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `text` without the ASCII white space (space, tab, line breaks, vertical
// tab, form feed) at either end.
constexpr std::string_view TrimSpaces(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace quorel
