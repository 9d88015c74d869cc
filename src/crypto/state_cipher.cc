// AES-256-GCM sealing of the state file with OpenSSL; see state_cipher.h.
#include "crypto/state_cipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <climits>
#include <memory>

namespace quorel {
namespace {

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* Bytes(std::string& s, size_t offset = 0) {
  return reinterpret_cast<unsigned char*>(s.data() + offset);
}

// OpenSSL takes lengths as int: feed long texts in slices.
constexpr size_t kSlice = INT_MAX / 2;

}  // namespace

std::string_view DataKeyPrefix() { return QUOREL_DATA_KEY_PREFIX; }

DataKey dataKey(std::string_view fingerprint) {
  std::string material(DataKeyPrefix());
  material.append(fingerprint);
  DataKey key;
  SHA256(Bytes(material), material.size(), key.data());
  return key;
}

std::variant<std::string, CipherError> encrypt(std::string_view fingerprint,
                                               std::string_view plaintext) {
  DataKey key = dataKey(fingerprint);
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1) {
    return CipherError{"cipher setup failed"};
  }
  std::string out(kNonceBytes + plaintext.size() + kTagBytes, '\0');
  if (RAND_bytes(Bytes(out), kNonceBytes) != 1) return CipherError{"random source failed"};
  if (EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), Bytes(out)) != 1) {
    return CipherError{"cipher setup failed"};
  }
  size_t written = kNonceBytes;
  for (size_t done = 0; done < plaintext.size(); done += kSlice) {
    size_t n = std::min(kSlice, plaintext.size() - done);
    int len = 0;
    if (EVP_EncryptUpdate(ctx.get(), Bytes(out, written), &len, Bytes(plaintext) + done,
                          static_cast<int>(n)) != 1) {
      return CipherError{"encryption failed"};
    }
    written += static_cast<size_t>(len);
  }
  int len = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), Bytes(out, written), &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes,
                          Bytes(out, written + static_cast<size_t>(len))) != 1) {
    return CipherError{"encryption failed"};
  }
  return out;
}

std::variant<std::string, CipherError> decrypt(std::string_view fingerprint,
                                               std::string_view data) {
  DataKey key = dataKey(fingerprint);
  if (data.size() < kNonceBytes) return CipherError{"données trop courtes"};
  const CipherError authFailed{"message authentication failed"};
  if (data.size() < kNonceBytes + kTagBytes) return authFailed;
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), Bytes(data)) != 1) {
    return CipherError{"cipher setup failed"};
  }
  std::string_view sealed = data.substr(kNonceBytes, data.size() - kNonceBytes - kTagBytes);
  std::string tag(data.substr(data.size() - kTagBytes));
  std::string out(sealed.size(), '\0');
  size_t written = 0;
  for (size_t done = 0; done < sealed.size(); done += kSlice) {
    size_t n = std::min(kSlice, sealed.size() - done);
    int len = 0;
    if (EVP_DecryptUpdate(ctx.get(), Bytes(out, written), &len, Bytes(sealed) + done,
                          static_cast<int>(n)) != 1) {
      return authFailed;
    }
    written += static_cast<size_t>(len);
  }
  int len = 0;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, Bytes(tag)) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), Bytes(out, written), &len) != 1) {
    return authFailed;
  }
  return out;
}

}  // namespace quorel
