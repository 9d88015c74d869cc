// The cryptographic primitives of the till, one implementation per platform
// chosen at build time: OpenSSL on Linux, the system's CNG (bcrypt.dll) on
// Windows. Nothing above this header knows which.
//
// SHA-256, a cryptographic random source, and AES-256-GCM with a 12-byte
// nonce, a 16-byte tag and no associated data. Thread-safe: no shared state
// beyond what the system library keeps.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace quorel {

using Sha256Digest = std::array<unsigned char, 32>;
Sha256Digest Sha256(std::string_view bytes);

// Fills `out` with `size` bytes of the system's cryptographic random source;
// false when the source fails.
bool RandomBytes(unsigned char* out, size_t size);

using AesKey = std::array<unsigned char, 32>;
// Encrypts `plaintext` into `out` (as long as the plaintext) and writes the
// 16-byte tag to `tag`. False when the cipher fails.
bool AesGcmSeal(const AesKey& key, const unsigned char* nonce, std::string_view plaintext,
                unsigned char* out, unsigned char* tag);
// Decrypts `sealed` into `out` (as long as `sealed`) and checks the tag.
// False when the tag does not match or the cipher fails.
bool AesGcmOpen(const AesKey& key, const unsigned char* nonce, std::string_view sealed,
                const unsigned char* tag, unsigned char* out);

}  // namespace quorel
