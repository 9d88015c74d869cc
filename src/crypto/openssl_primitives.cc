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

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// OpenSSL takes lengths as int: feed long texts in slices.
constexpr size_t kSlice = INT_MAX / 2;
constexpr int kNonce = 12, kTag = 16;

}  // namespace

Sha256Digest Sha256(std::string_view bytes) {
  Sha256Digest digest;
  SHA256(Bytes(bytes), bytes.size(), digest.data());
  return digest;
}

bool RandomBytes(unsigned char* out, size_t size) {
  return size <= INT_MAX && RAND_bytes(out, static_cast<int>(size)) == 1;
}

bool AesGcmSeal(const AesKey& key, const unsigned char* nonce, std::string_view plaintext,
                unsigned char* out, unsigned char* tag) {
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1) {
    return false;
  }
  size_t written = 0;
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
  return EVP_EncryptFinal_ex(ctx.get(), out + written, &len) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, tag) == 1;
}

bool AesGcmOpen(const AesKey& key, const unsigned char* nonce, std::string_view sealed,
                const unsigned char* tag, unsigned char* out) {
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1) {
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
  return EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, expected) == 1 &&
         EVP_DecryptFinal_ex(ctx.get(), out + written, &len) == 1;
}

}  // namespace quorel
