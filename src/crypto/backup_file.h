// The portable backup file: the whole state sealed under a key derived from
// a password the owner chose, so it opens on any machine, unlike the state
// file, whose key is bound to this one.
//
// Layout (integers big-endian), 43 bytes of header then the sealed state:
//   8  "QRBACKUP"                      the format's name
//   2  format version                  kBackupFormatVersion
//   1  key derivation                  1 = PBKDF2-HMAC-SHA256
//   4  iterations
//   16 salt                            random per file
//   12 nonce                           random per file
//   n  AES-256-GCM ciphertext of the state's JSON
//   16 tag
// The whole header is the cipher's associated data, so a change to any byte
// of the file is detected. Thread-safe: no shared state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace quorel {

inline constexpr std::string_view kBackupMagic = "QRBACKUP";
inline constexpr uint16_t kBackupFormatVersion = 1;
inline constexpr size_t kBackupHeaderBytes = 43;
// What every backup the till writes uses; a file may name another count,
// which opening honours up to kBackupMaxIterations.
inline constexpr uint32_t kBackupIterations = 600000;
// Above this a file is taken as damaged (or hostile) rather than spending
// seconds of the processor on it: a few times the till's own count, about
// half a second.
inline constexpr uint32_t kBackupMaxIterations = 2000000;

enum class BackupError {
  kNotABackup,     // too short, not this format's name, version 0, another key
                   // derivation, or a round count of 0 or above the cap
  kNewerVersion,   // a format version this till does not know (checked first)
  kWrongPassword,  // the tag does not match: a wrong password or a damaged file
  kCipherFailure,  // the system's random source or cipher failed
};

// The sealed file for `stateJSON` under `password` (UTF-8 bytes as typed),
// with a fresh salt and nonce. `iterations` is kBackupIterations except in
// tests; 0 gives kCipherFailure.
std::variant<std::string, BackupError> SealBackup(std::string_view stateJSON,
                                                  std::string_view password,
                                                  uint32_t iterations = kBackupIterations);
// Whether `head`, the first kBackupHeaderBytes (or more) of a file, is a
// backup's header, of this format's version or a newer one: what tells a
// backup from a file only named like one, which is never removed.
bool IsBackupHeader(std::string_view head);
// The state's JSON held by `file`, or why it cannot be opened. The header is
// checked before any key is derived; the derivation then costs the file's
// round count (on the order of a second at kBackupIterations).
std::variant<std::string, BackupError> OpenBackup(std::string_view file, std::string_view password);

}  // namespace quorel
