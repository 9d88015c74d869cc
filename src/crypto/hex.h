// Hex: bytes as lower-case hexadecimal text, two digits per byte, in order;
// the one encoder behind ids, fingerprints and digests shown as text.
// Thread-safe: no state.
#pragma once

#include <span>
#include <string>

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

}  // namespace quorel
