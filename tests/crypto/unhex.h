// Unhex: lower- or upper-case hexadecimal text back to its bytes, for the
// crypto tests' fixed vectors. Thread-safe: no state.
#pragma once

#include <string>
#include <string_view>

namespace quorel {

inline std::string Unhex(std::string_view hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

}  // namespace quorel
