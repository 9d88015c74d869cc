// Sealing and reading journal records; see journal.h.
#include "store/journal.h"

#include <cstring>
#include <variant>

#include "crypto/state_cipher.h"
#include "store/json_writer.h"

namespace quorel {
namespace {

// Four bytes with no terminating NUL, so every use passes the length 4 explicitly.
constexpr char kMagic[4] = {'Q', 'R', 'J', '1'};
// The magic plus the 4-byte length that come before each record's sealed bytes.
constexpr size_t kHeadBytes = 8;
// No change comes near this; a longer length can only be damage.
constexpr uint32_t kMaxSealedBytes = 256u << 20;

// Reads the little-endian length stored just after the magic; the caller has already checked that
// the 8 head bytes exist. Bytes 2c 01 00 00 give 300.
uint32_t ReadLength(std::string_view bytes, size_t at) {
  uint32_t n = 0;
  for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(bytes[at + 4 + i]);
  return n;
}

// The record starting at `at`, opened and decoded, or none.
std::optional<StateChange> RecordAt(std::string_view fingerprint, std::string_view bytes, size_t at,
                                    size_t* end) {
  // Too few bytes left for a head, or no magic here, means no record starts at `at`.
  if (bytes.size() - at < kHeadBytes || std::memcmp(bytes.data() + at, kMagic, 4) != 0) {
    return std::nullopt;
  }
  uint32_t length = ReadLength(bytes, at);
  // The sealed bytes must hold at least a nonce and a tag, stay under the cap, and fit in what
  // remains; the last test is written as a subtraction so that a huge length cannot wrap the sum.
  if (length < kNonceBytes + kTagBytes || length > kMaxSealedBytes ||
      length > bytes.size() - at - kHeadBytes) {
    return std::nullopt;
  }
  // A result holding anything other than a string counts as a failure to open.
  auto opened = decrypt(fingerprint, bytes.substr(at + kHeadBytes, length));
  const std::string* plaintext = std::get_if<std::string>(&opened);
  if (!plaintext) return std::nullopt;
  std::optional<StateChange> change = DecodeStateChange(*plaintext);
  // A change without a number is refused because ReadJournal compares each number with the one
  // before it; `end` is set only when a record is accepted.
  if (!change || !change->number) return std::nullopt;
  *end = at + kHeadBytes + length;
  return change;
}

}  // namespace

// Builds the plaintext by putting the number in front of the change's own members: number 7 with
// {"seq":3} gives {"n":7,"seq":3}, and with {} gives {"n":7}, where the comma is skipped because
// the object has no members.
bool AppendJournalRecord(std::string& out, std::string_view fingerprint, int64_t number,
                         std::string_view changeJSON) {
  std::string plaintext = "{\"n\":";
  AppendJSONInt(plaintext, number);
  if (changeJSON.size() > 2) plaintext.push_back(',');
  plaintext.append(changeJSON.substr(1));
  auto sealed = encrypt(fingerprint, plaintext);
  const std::string* bytes = std::get_if<std::string>(&sealed);
  // Checked before anything is written, so a failure leaves `out` untouched and the reader never
  // meets a length above its cap.
  if (!bytes || bytes->size() > kMaxSealedBytes) return false;
  out.append(kMagic, 4);
  uint32_t length = static_cast<uint32_t>(bytes->size());
  // Low byte first, matching ReadLength: 300 is written as 2c 01 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
  out.append(*bytes);
  return true;
}

JournalRead ReadJournal(std::string_view fingerprint, std::string_view bytes) {
  JournalRead read;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = 0;
    std::optional<StateChange> change = RecordAt(fingerprint, bytes, at, &end);
    // The first record may carry any number; after it each must be exactly one more, otherwise
    // reading stops as if the record were unreadable.
    if (change && !read.changes.empty() && *change->number != *read.changes.back().number + 1) {
      change.reset();
    }
    if (!change) break;
    read.changes.push_back(std::move(*change));
    at = end;
  }
  // `at` is the end of the last accepted record, or 0 when none was accepted.
  read.goodBytes = at;
  if (at == bytes.size()) return read;
  // Anything readable further on means the file was damaged, not torn by a
  // write that never finished: only a record's own magic can start one.
  read.tail = JournalRead::Tail::kTorn;
  // Each later occurrence of the magic is tried as a record start; one that opens shows that the
  // stop came from damage. The search starts past `at` because the record there has already
  // failed.
  for (size_t next = bytes.find(std::string_view(kMagic, 4), at + 1);
       next != std::string_view::npos; next = bytes.find(std::string_view(kMagic, 4), next + 1)) {
    size_t end = 0;
    if (RecordAt(fingerprint, bytes, next, &end)) {
      read.tail = JournalRead::Tail::kDamaged;
      break;
    }
  }
  return read;
}

void ApplyChange(State& state, StateChange&& change) {
  if (change.settings) state.settings = std::move(*change.settings);
  // A repair already in the state under the same key is replaced whole, not merged.
  for (auto& [id, repair] : change.repairs) {
    repair.id = id;  // where a repair is filed is its identity
    state.repairs.insert_or_assign(id, KeepRepair(repair));
  }
  if (change.seq) state.seq = *change.seq;
  for (auto& [key, item] : change.outbox) {
    // An empty item marks a removed entry, so the key is erased; erasing a key that is already
    // gone does nothing, which keeps a repeated record harmless.
    if (item) {
      state.outbox.insert_or_assign(key, std::move(*item));
    } else {
      state.outbox.erase(key);
    }
  }
  if (change.syncCursor) state.syncCursor = std::move(*change.syncCursor);
  if (change.backupPassword) state.backupPassword = std::move(*change.backupPassword);
  if (change.backupFolder) state.backupFolder = std::move(*change.backupFolder);
  if (change.accountToken) state.accountToken = std::move(*change.accountToken);
}

}  // namespace quorel
