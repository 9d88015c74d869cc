// Sealing the state file: AES-256-GCM under a key bound to this machine.
//
// File layout: a 12-byte random nonce, the ciphertext (as long as the
// plaintext), and the 16-byte authentication tag; no associated data. The key
// is the SHA-256 of a fixed text prefix followed by the machine fingerprint,
// so a file opens only on the machine that wrote it, and any change to it is
// detected. Thread-safe: no shared state.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace quorel {

inline constexpr size_t kNonceBytes = 12;
inline constexpr size_t kTagBytes = 16;

// The prefix hashed in front of the fingerprint. Fixed at build time
// (QUOREL_DATA_KEY_PREFIX); changing it makes existing files unreadable.
std::string_view DataKeyPrefix();

using DataKey = std::array<unsigned char, 32>;
DataKey DeriveDataKey(std::string_view fingerprint);

// The sealed bytes, or an error text when the cipher or the random source
// fails.
struct CipherError {
  std::string message;
};
std::variant<std::string, CipherError> SealState(std::string_view fingerprint,
                                                 std::string_view plaintext);
// The plaintext, or an error: "données trop courtes" below the nonce's
// length, an authentication error when the tag does not match.
std::variant<std::string, CipherError> OpenState(std::string_view fingerprint,
                                                 std::string_view data);
// As above, under a key already derived (or one kept from another
// fingerprint).
std::variant<std::string, CipherError> SealState(const DataKey& key, std::string_view plaintext);
std::variant<std::string, CipherError> OpenState(const DataKey& key, std::string_view data);

}  // namespace quorel
