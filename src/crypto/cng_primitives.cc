// The cryptographic primitives over the system's CNG (bcrypt.dll), each
// function looked up by name at first use; see primitives.h.
// windows.h, through windows_api.h, first: bcrypt.h needs its types.
#include "platform/windows_api.h"

#include <bcrypt.h>

#include <climits>
#include <cstdlib>
#include <cwchar>

#include "crypto/primitives.h"

namespace quorel {
namespace {

#define BCRYPT(fn) QUOREL_WINAPI(L"bcrypt.dll", fn)

bool Succeeded(NTSTATUS status) { return status >= 0; }

// An algorithm provider, opened once and shared: CNG's algorithm handles may
// be used from several threads at once. Null when it cannot be opened.
BCRYPT_ALG_HANDLE OpenProvider(const wchar_t* algorithm, const wchar_t* chainingMode,
                               ULONG flags = 0) {
  auto open = BCRYPT(BCryptOpenAlgorithmProvider);
  auto setProperty = BCRYPT(BCryptSetProperty);
  BCRYPT_ALG_HANDLE provider = nullptr;
  if (!open || !setProperty || !Succeeded(open(&provider, algorithm, nullptr, flags))) {
    return nullptr;
  }
  if (chainingMode && !Succeeded(setProperty(
                          provider, BCRYPT_CHAINING_MODE,
                          reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(chainingMode)),
                          static_cast<ULONG>((wcslen(chainingMode) + 1) * sizeof(wchar_t)), 0))) {
    return nullptr;
  }
  return provider;
}

BCRYPT_ALG_HANDLE AesGcm() {
  static BCRYPT_ALG_HANDLE const provider =
      OpenProvider(BCRYPT_AES_ALGORITHM, BCRYPT_CHAIN_MODE_GCM);
  return provider;
}

// A key object for one operation, destroyed with it.
class Key {
 public:
  explicit Key(const AesKey& bytes) {
    auto generate = BCRYPT(BCryptGenerateSymmetricKey);
    if (!AesGcm() || !generate ||
        !Succeeded(generate(AesGcm(), &key_, nullptr, 0, const_cast<PUCHAR>(bytes.data()),
                            static_cast<ULONG>(bytes.size()), 0))) {
      key_ = nullptr;
    }
  }
  ~Key() {
    if (key_) BCRYPT(BCryptDestroyKey)(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  BCRYPT_KEY_HANDLE get() const { return key_; }

 private:
  BCRYPT_KEY_HANDLE key_ = nullptr;
};

PUCHAR Input(std::string_view bytes) {
  return reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
}

// The nonce, the tag and the associated data of one GCM operation; CNG
// takes no associated data when its pointer is null.
BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO AuthInfo(const unsigned char* nonce, unsigned char* tag,
                                               std::string_view associatedData) {
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = const_cast<PUCHAR>(nonce);
  info.cbNonce = 12;
  info.pbTag = tag;
  info.cbTag = 16;
  if (!associatedData.empty()) {
    info.pbAuthData = Input(associatedData);
    info.cbAuthData = static_cast<ULONG>(associatedData.size());
  }
  return info;
}

}  // namespace

Sha256Digest Sha256(std::string_view bytes) {
  static BCRYPT_ALG_HANDLE const provider = OpenProvider(BCRYPT_SHA256_ALGORITHM, nullptr);
  // Create, hash, finish: the one-call BCryptHash needs Windows 10, and the
  // program runs from Windows 8.1.
  auto create = BCRYPT(BCryptCreateHash);
  auto add = BCRYPT(BCryptHashData);
  auto finish = BCRYPT(BCryptFinishHash);
  auto destroy = BCRYPT(BCryptDestroyHash);
  Sha256Digest digest{};
  BCRYPT_HASH_HANDLE hash = nullptr;
  // A digest that cannot be computed would key every file alike: better to
  // stop than to seal with it.
  if (!provider || !create || !add || !finish || !destroy || bytes.size() > ULONG_MAX ||
      !Succeeded(create(provider, &hash, nullptr, 0, nullptr, 0, 0))) {
    std::abort();
  }
  const bool done = Succeeded(add(hash, Input(bytes), static_cast<ULONG>(bytes.size()), 0)) &&
                    Succeeded(finish(hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
  destroy(hash);
  if (!done) std::abort();
  return digest;
}

bool RandomBytes(unsigned char* out, size_t size) {
  auto random = BCRYPT(BCryptGenRandom);
  return random && size <= ULONG_MAX &&
         Succeeded(random(nullptr, out, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

bool Pbkdf2Sha256(std::string_view password, std::string_view salt, uint32_t iterations,
                  AesKey& key) {
  static BCRYPT_ALG_HANDLE const hmac =
      OpenProvider(BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  auto derive = BCRYPT(BCryptDeriveKeyPBKDF2);
  return hmac && derive && iterations > 0 && password.size() <= ULONG_MAX &&
         salt.size() <= ULONG_MAX &&
         Succeeded(derive(hmac, Input(password), static_cast<ULONG>(password.size()), Input(salt),
                          static_cast<ULONG>(salt.size()), iterations, key.data(),
                          static_cast<ULONG>(key.size()), 0));
}

bool AesGcmSeal(const AesKey& keyBytes, const unsigned char* nonce, std::string_view plaintext,
                unsigned char* out, unsigned char* tag, std::string_view associatedData) {
  Key key(keyBytes);
  auto encrypt = BCRYPT(BCryptEncrypt);
  if (!key.get() || !encrypt || plaintext.size() > ULONG_MAX || associatedData.size() > ULONG_MAX) {
    return false;
  }
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = AuthInfo(nonce, tag, associatedData);
  ULONG done = 0;
  const ULONG size = static_cast<ULONG>(plaintext.size());
  return Succeeded(
             encrypt(key.get(), Input(plaintext), size, &info, nullptr, 0, out, size, &done, 0)) &&
         done == size;
}

bool AesGcmOpen(const AesKey& keyBytes, const unsigned char* nonce, std::string_view sealed,
                const unsigned char* tag, unsigned char* out, std::string_view associatedData) {
  Key key(keyBytes);
  auto decrypt = BCRYPT(BCryptDecrypt);
  if (!key.get() || !decrypt || sealed.size() > ULONG_MAX || associatedData.size() > ULONG_MAX) {
    return false;
  }
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info =
      AuthInfo(nonce, const_cast<unsigned char*>(tag), associatedData);
  ULONG done = 0;
  const ULONG size = static_cast<ULONG>(sealed.size());
  return Succeeded(
             decrypt(key.get(), Input(sealed), size, &info, nullptr, 0, out, size, &done, 0)) &&
         done == size;
}

}  // namespace quorel
