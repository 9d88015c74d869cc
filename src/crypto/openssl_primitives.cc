// The cryptographic primitives over OpenSSL; see primitives.h.
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "crypto/primitives.h"

namespace quorel {
namespace {

// Deleter so each context is freed on every return path of the cipher functions, early failures
// included.
struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// OpenSSL takes lengths as int: feed long texts in slices.
constexpr size_t kSlice = INT_MAX / 2;
// The nonce and tag lengths given to OpenSSL; the nonce length is set on each context before the
// key and nonce are loaded.
constexpr int kNonce = 12, kTag = 16;

// Feeds `aad` to the cipher as associated data: an update without output.
bool AddAssociatedData(EVP_CIPHER_CTX* ctx, std::string_view aad, bool encrypting) {
  // Empty `aad` runs no update at all; longer data goes in slices of at most kSlice bytes, so each
  // length fits an int.
  for (size_t done = 0; done < aad.size(); done += kSlice) {
    int n = static_cast<int>(std::min(kSlice, aad.size() - done));
    int len = 0;
    int ok = encrypting ? EVP_EncryptUpdate(ctx, nullptr, &len, Bytes(aad) + done, n)
                        : EVP_DecryptUpdate(ctx, nullptr, &len, Bytes(aad) + done, n);
    if (ok != 1) return false;
  }
  return true;
}

}  // namespace

// SHA256 takes a size_t length, so no slicing is needed here.
Sha256Digest Sha256(std::string_view bytes) {
  Sha256Digest digest;
  SHA256(Bytes(bytes), bytes.size(), digest.data());
  return digest;
}

// Sizes above INT_MAX are refused rather than split, since RAND_bytes takes an int.
bool RandomBytes(unsigned char* out, size_t size) {
  return size <= INT_MAX && RAND_bytes(out, static_cast<int>(size)) == 1;
}

bool Pbkdf2Sha256(std::string_view password, std::string_view salt, uint32_t iterations,
                  AesKey& key) {
  // An empty view may hold no pointer, where OpenSSL wants one.
  static const char kNothing = 0;
  auto pointer = [](std::string_view s) { return s.empty() ? &kNothing : s.data(); };
  // Each limit matches an int parameter of PKCS5_PBKDF2_HMAC, and 0 iterations is refused before
  // the call. The key length passed is 32, the size of AesKey.
  return iterations > 0 && iterations <= INT_MAX && password.size() <= INT_MAX &&
         salt.size() <= INT_MAX &&
         PKCS5_PBKDF2_HMAC(pointer(password), static_cast<int>(password.size()),
                           reinterpret_cast<const unsigned char*>(pointer(salt)),
                           static_cast<int>(salt.size()), static_cast<int>(iterations),
                           EVP_sha256(), static_cast<int>(key.size()), key.data()) == 1;
}

bool AesGcmSeal(const AesKey& key, const unsigned char* nonce, std::string_view plaintext,
                unsigned char* out, unsigned char* tag, std::string_view associatedData) {
  Ctx ctx(EVP_CIPHER_CTX_new());
  // Set up in three steps: the cipher alone, then the 12-byte nonce length, then key and nonce,
  // since the length must be known before the nonce is taken.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1 ||
      !AddAssociatedData(ctx.get(), associatedData, true)) {
    return false;
  }
  size_t written = 0;
  // GCM outputs as many bytes as it takes in, so `written` ends equal to the plaintext size and
  // the ciphertext fills `out` without gaps.
  for (size_t done = 0; done < plaintext.size(); done += kSlice) {
    size_t n = std::min(kSlice, plaintext.size() - done);
    int len = 0;
    if (EVP_EncryptUpdate(ctx.get(), out + written, &len, Bytes(plaintext) + done,
                          static_cast<int>(n)) != 1) {
      return false;
    }
    written += static_cast<size_t>(len);
  }
  int len = 0;
  // The tag can only be read once the final step has run.
  return EVP_EncryptFinal_ex(ctx.get(), out + written, &len) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, tag) == 1;
}

bool AesGcmOpen(const AesKey& key, const unsigned char* nonce, std::string_view sealed,
                const unsigned char* tag, unsigned char* out, std::string_view associatedData) {
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1 ||
      !AddAssociatedData(ctx.get(), associatedData, false)) {
    return false;
  }
  size_t written = 0;
  for (size_t done = 0; done < sealed.size(); done += kSlice) {
    size_t n = std::min(kSlice, sealed.size() - done);
    int len = 0;
    if (EVP_DecryptUpdate(ctx.get(), out + written, &len, Bytes(sealed) + done,
                          static_cast<int>(n)) != 1) {
      return false;
    }
    written += static_cast<size_t>(len);
  }
  // OpenSSL reads the expected tag from a writable buffer.
  unsigned char expected[kTag];
  std::copy_n(tag, kTag, expected);
  int len = 0;
  // The expected tag must be set before the final step, which is where it is checked. `out` is
  // written before that check, so when this gives false its bytes must not be used.
  return EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, expected) == 1 &&
         EVP_DecryptFinal_ex(ctx.get(), out + written, &len) == 1;
}

}  // namespace quorel
