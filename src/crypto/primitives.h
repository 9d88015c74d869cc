// The cryptographic primitives of the till, one implementation per platform
// chosen at build time: OpenSSL on Linux, the system's CNG (bcrypt.dll) on
// Windows. Nothing above this header knows which.
//
// SHA-256, a cryptographic random source, PBKDF2-HMAC-SHA256, and
// AES-256-GCM with a 12-byte nonce, a 16-byte tag and optional associated
// data. Callers own every buffer they pass. Thread-safe: no shared state
// beyond what the system library keeps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorel {

using Sha256Digest = std::array<unsigned char, 32>;
Sha256Digest Sha256(std::string_view bytes);

// Fills `out` with `size` bytes of the system's cryptographic random source;
// false when the source fails.
bool RandomBytes(unsigned char* out, size_t size);

using AesKey = std::array<unsigned char, 32>;

// PBKDF2-HMAC-SHA256 of `password` and `salt` over `iterations` rounds, cut
// to a 32-byte key in `key`. False when `iterations` is 0 or the system
// library fails; `key` is then left unspecified.
bool Pbkdf2Sha256(std::string_view password, std::string_view salt, uint32_t iterations,
                  AesKey& key);

// Encrypts `plaintext` into `out` (as long as the plaintext) and writes the
// 16-byte tag to `tag`; the tag also covers `associatedData`, which is not
// encrypted. False when the cipher fails.
bool AesGcmSeal(const AesKey& key, const unsigned char* nonce, std::string_view plaintext,
                unsigned char* out, unsigned char* tag, std::string_view associatedData = {});
// Decrypts `sealed` into `out` (as long as `sealed`) and checks the tag
// against it and `associatedData`. False when the tag does not match or the
// cipher fails.
bool AesGcmOpen(const AesKey& key, const unsigned char* nonce, std::string_view sealed,
                const unsigned char* tag, unsigned char* out, std::string_view associatedData = {});

}  // namespace quorel
