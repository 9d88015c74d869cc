// The journal: the changes made since the last snapshot of the state, kept
// beside it, each one sealed on its own so that one can be added to the end
// of the file without rewriting anything before it.
//
// A record is the 4 bytes "QRJ1", the length of its sealed bytes (4 bytes,
// little-endian), then the sealed bytes: the plaintext sealed exactly as the
// state file is (nonce, ciphertext, tag under the machine's key). The
// plaintext is the change's JSON object with its number first, as
// {"n":7,...}; numbers follow one another without a gap.
//
// Every change a record holds is absolute (the new value of each part it
// replaced), so reading a record again on a state that already holds it
// changes nothing. Thread-safe: no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/state_decoder.h"

namespace quorel {

// Appends the record of change `number` to `out`. `changeJSON` is a JSON
// object ("{...}"). False when the cipher failed (nothing appended).
bool AppendJournalRecord(std::string& out, std::string_view fingerprint, int64_t number,
                         std::string_view changeJSON);

// What reading a journal found.
struct JournalRead {
  std::vector<StateChange> changes;  // every whole, readable record, in order
  // The length of the file up to the end of the last of them.
  uint64_t goodBytes = 0;
  // What follows goodBytes: nothing; a torn end (a record cut short or
  // unreadable with nothing readable after it: it was never answered); or a
  // damaged record with readable ones after it.
  enum class Tail { kClean, kTorn, kDamaged } tail = Tail::kClean;
};

// Reads `bytes`, stopping at the first record that is cut short, does not
// open with `fingerprint`, does not decode, or whose number does not follow
// the one before it (the first may have any number).
JournalRead ReadJournal(std::string_view fingerprint, std::string_view bytes);

// Replaces, in `state`, every part that `change` holds.
void ApplyChange(State& state, StateChange&& change);

}  // namespace quorel
