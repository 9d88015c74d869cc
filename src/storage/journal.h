// The journal: the changes made since the last snapshot of the state, kept
// beside it, each one sealed on its own so that one can be added to the end
// of the file without rewriting anything before it. It carries numbered
// records whose plaintext it does not interpret beyond their number.
//
// A record is the 4 bytes "QRJ1", the length of its sealed bytes (4 bytes,
// little-endian), then the sealed bytes: the plaintext sealed exactly as the
// state file is (nonce, ciphertext, tag under the machine's key). The
// plaintext is a JSON object with the record's number first, as
// {"n":7,...}; numbers follow one another without a gap.
//
// Thread-safe: no shared state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "crypto/state_cipher.h"

namespace quorel {

// Appends the record numbered `number` whose other members are those of
// `json`, a JSON object ("{...}"). False when the cipher failed (nothing
// appended).
bool AppendJournalRecord(std::string& out, std::string_view fingerprint, int64_t number,
                         std::string_view json);

// Takes one record that opened: its number and its whole plaintext, the
// JSON object. False when the record cannot be used: reading stops there,
// as at a record that does not open.
using JournalRecordTaker = std::function<bool(int64_t number, std::string_view json)>;

// What reading a journal found.
struct JournalRead {
  size_t records = 0;  // whole, readable records taken, in order
  // The length of the file up to the end of the last of them.
  uint64_t goodBytes = 0;
  // What follows goodBytes:
  //  - kClean: nothing;
  //  - kTorn: the start of a record cut short, as a write that never
  //    finished leaves it (part of its head, or a head whose length runs
  //    past the end while the bytes there do not open): never answered;
  //  - kUnreadableEnd: bytes written whole that cannot be read (a record
  //    that does not open or is not taken, or anything that cannot start
  //    one), with nothing readable after them: damage, possibly to a change
  //    that was answered;
  //  - kDamaged: a damaged record with readable ones after it.
  enum class Tail { kClean, kTorn, kUnreadableEnd, kDamaged } tail = Tail::kClean;
};

// Reads `bytes`, giving each record to `take` in order, and stopping at the
// first record that is cut short, does not open with `fingerprint`, is not
// taken, or whose number does not follow the one before it (the first may
// have any number).
JournalRead ReadJournal(std::string_view fingerprint, std::string_view bytes,
                        const JournalRecordTaker& take);

// As above, under a key already derived.
bool AppendJournalRecord(std::string& out, const DataKey& key, int64_t number,
                         std::string_view json);
JournalRead ReadJournal(const DataKey& key, std::string_view bytes, const JournalRecordTaker& take);

}  // namespace quorel
