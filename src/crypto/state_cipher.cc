// Sealing the state file with this platform's AES-256-GCM; see
// state_cipher.h.
#include "crypto/state_cipher.h"

#include "crypto/primitives.h"

namespace quorel {
namespace {

// Views a string's bytes at `offset` as unsigned; there is no bounds check, so callers size the
// buffer first.
unsigned char* Bytes(std::string& s, size_t offset = 0) {
  return reinterpret_cast<unsigned char*>(s.data() + offset);
}
const unsigned char* Bytes(std::string_view s, size_t offset = 0) {
  return reinterpret_cast<const unsigned char*>(s.data() + offset);
}

}  // namespace

std::string_view DataKeyPrefix() { return QUOREL_DATA_KEY_PREFIX; }

// Every call hashes afresh, so a caller sealing often can keep the key and use the DataKey
// overloads instead.
DataKey DeriveDataKey(std::string_view fingerprint) {
  std::string material(DataKeyPrefix());
  material.append(fingerprint);
  return Sha256(material);
}

std::variant<std::string, CipherError> SealState(std::string_view fingerprint,
                                                 std::string_view plaintext) {
  return SealState(DeriveDataKey(fingerprint), plaintext);
}

std::variant<std::string, CipherError> SealState(const DataKey& key, std::string_view plaintext) {
  // The layout is nonce, ciphertext, tag: a 10-byte plaintext gives 38 bytes. The nonce is drawn
  // straight into the first 12 bytes and used from there.
  std::string out(kNonceBytes + plaintext.size() + kTagBytes, '\0');
  if (!RandomBytes(Bytes(out), kNonceBytes)) return CipherError{"random source failed"};
  if (!AesGcmSeal(key, Bytes(out), plaintext, Bytes(out, kNonceBytes),
                  Bytes(out, kNonceBytes + plaintext.size()))) {
    return CipherError{"encryption failed"};
  }
  return out;
}

std::variant<std::string, CipherError> OpenState(std::string_view fingerprint,
                                                 std::string_view data) {
  return OpenState(DeriveDataKey(fingerprint), data);
}

std::variant<std::string, CipherError> OpenState(const DataKey& key, std::string_view data) {
  if (data.size() < kNonceBytes) return CipherError{"données trop courtes"};
  const CipherError authFailed{"message authentication failed"};
  // From 12 to 27 bytes there is no room for a tag, so the cipher is not run; exactly 28 bytes
  // open to an empty plaintext.
  if (data.size() < kNonceBytes + kTagBytes) return authFailed;
  std::string_view sealed = data.substr(kNonceBytes, data.size() - kNonceBytes - kTagBytes);
  std::string out(sealed.size(), '\0');
  if (!AesGcmOpen(key, Bytes(data), sealed, Bytes(data, data.size() - kTagBytes), Bytes(out))) {
    return authFailed;
  }
  return out;
}

}  // namespace quorel
