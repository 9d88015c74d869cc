// Sealing and opening the portable backup file; see backup_file.h.
#include "crypto/backup_file.h"

#include <optional>

#include "crypto/primitives.h"

namespace quorel {
namespace {

// The only key-derivation code a header may name; any other byte at kKdfAt makes HeaderRefusal
// give kNotABackup.
constexpr unsigned char kPbkdf2Sha256 = 1;
constexpr size_t kSaltBytes = 16, kNonceBytes = 12, kTagBytes = 16;
// Where each field of the header starts.
constexpr size_t kVersionAt = 8, kKdfAt = 10, kIterationsAt = 11, kSaltAt = 15, kNonceAt = 31;
// Checks that the offsets end where the header does: the nonce starts at 31 and runs 12 bytes to
// 43, so the ciphertext starts right after it.
static_assert(kNonceAt + kNonceBytes == kBackupHeaderBytes);

// Pointer into `s` at byte `at`, with no bounds check: callers size the string first, as
// SealBackup does with resize before writing salt, nonce, ciphertext and tag.
unsigned char* Writable(std::string& s, size_t at) {
  return reinterpret_cast<unsigned char*>(s.data() + at);
}
const unsigned char* Readable(std::string_view s, size_t at) {
  return reinterpret_cast<const unsigned char*>(s.data() + at);
}

// Folds the bytes most significant first: the two version bytes 00 01 give 1. It is called with at
// most four bytes, so the value fits.
uint32_t BigEndian(std::string_view bytes) {
  uint32_t value = 0;
  for (char c : bytes) value = (value << 8) | static_cast<unsigned char>(c);
  return value;
}

// Writes the low `bytes` bytes of `value`, highest first: value 1 with bytes 2 writes 00 01.
void AppendBigEndian(std::string& out, uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xff));
  }
}

// Why the header `file` starts with is refused, or none. The version and
// the key derivation are checked before any work, and the count is capped,
// so a damaged header costs nothing to refuse.
std::optional<BackupError> HeaderRefusal(std::string_view file) {
  if (file.size() < kBackupHeaderBytes || !file.starts_with(kBackupMagic)) {
    return BackupError::kNotABackup;
  }
  // The version is compared before the key derivation and the count, so a later format gives
  // kNewerVersion whatever its other fields hold.
  const uint32_t version = BigEndian(file.substr(kVersionAt, 2));
  if (version > kBackupFormatVersion) return BackupError::kNewerVersion;
  const uint32_t iterations = BigEndian(file.substr(kIterationsAt, 4));
  if (version == 0 || static_cast<unsigned char>(file[kKdfAt]) != kPbkdf2Sha256 ||
      iterations == 0 || iterations > kBackupMaxIterations) {
    return BackupError::kNotABackup;
  }
  return std::nullopt;
}

}  // namespace

bool IsBackupHeader(std::string_view head) {
  const std::optional<BackupError> refusal = HeaderRefusal(head);
  // A newer version still counts as a backup header, so such a file is recognised even though it
  // cannot be opened here.
  return !refusal || *refusal == BackupError::kNewerVersion;
}

std::variant<std::string, BackupError> SealBackup(std::string_view stateJSON,
                                                  std::string_view password, uint32_t iterations) {
  std::string file;
  file.reserve(kBackupHeaderBytes + stateJSON.size() + kTagBytes);
  file.append(kBackupMagic);
  AppendBigEndian(file, kBackupFormatVersion, 2);
  file.push_back(static_cast<char>(kPbkdf2Sha256));
  AppendBigEndian(file, iterations, 4);
  // After magic, version, derivation byte and count the string is 15 bytes; growing it to 43
  // leaves the 28 bytes of salt and nonce, which lie next to each other and are filled by one
  // random call.
  file.resize(kBackupHeaderBytes);
  if (!RandomBytes(Writable(file, kSaltAt), kSaltBytes + kNonceBytes)) {
    return BackupError::kCipherFailure;
  }
  AesKey key;
  if (!Pbkdf2Sha256(password, std::string_view(file).substr(kSaltAt, kSaltBytes), iterations,
                    key)) {
    return BackupError::kCipherFailure;
  }
  // The header is copied as the associated data: `file` grows below.
  const std::string header = file;
  // Example: a 100-byte state makes a 159-byte file, with the ciphertext at bytes 43 to 142 and
  // the tag at 143.
  file.resize(kBackupHeaderBytes + stateJSON.size() + kTagBytes);
  if (!AesGcmSeal(key, Readable(header, kNonceAt), stateJSON, Writable(file, kBackupHeaderBytes),
                  Writable(file, kBackupHeaderBytes + stateJSON.size()), header)) {
    return BackupError::kCipherFailure;
  }
  return file;
}

std::variant<std::string, BackupError> OpenBackup(std::string_view file,
                                                  std::string_view password) {
  // At least 59 bytes, header plus tag: a file of exactly that size holds an empty state.
  if (file.size() < kBackupHeaderBytes + kTagBytes || !file.starts_with(kBackupMagic)) {
    return BackupError::kNotABackup;
  }
  if (std::optional<BackupError> refusal = HeaderRefusal(file)) return *refusal;
  const uint32_t iterations = BigEndian(file.substr(kIterationsAt, 4));
  AesKey key;
  if (!Pbkdf2Sha256(password, file.substr(kSaltAt, kSaltBytes), iterations, key)) {
    return BackupError::kCipherFailure;
  }
  const std::string_view header = file.substr(0, kBackupHeaderBytes);
  const std::string_view sealed =
      file.substr(kBackupHeaderBytes, file.size() - kBackupHeaderBytes - kTagBytes);
  std::string state(sealed.size(), '\0');
  // A tag mismatch covers both a wrong password and any changed byte, header included, so both
  // give kWrongPassword.
  if (!AesGcmOpen(key, Readable(file, kNonceAt), sealed, Readable(file, file.size() - kTagBytes),
                  Writable(state, 0), header)) {
    return BackupError::kWrongPassword;
  }
  return state;
}

}  // namespace quorel
