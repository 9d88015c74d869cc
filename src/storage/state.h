// State: everything the till keeps between runs, the table of its fields,
// and Persistence, the seam between the store and the files that keep it.
//
// The state's top-level fields are listed once, in kStateFields: the
// snapshot's writer, the decoder, a change's journal record, applying a
// record and taking a change back all walk that table, so a new field is
// one member of State and one row. A row's member type says how its value
// is written and read: the settings record, a whole number, a text, or one
// of the two keyed collections (repairs by id, outbox entries by key),
// which a change record holds only the touched entries of.
//
// A repair is kept as its JSON text (KeptRepair), the writer's own output,
// decoded again only when a change needs the record.
//
// Plain data and constant tables: thread-safe to read; a State is owned
// by whoever holds it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/records.h"

namespace quorel {

// A repair as it is kept in memory: its JSON text is its only full form
// (the record is decoded from it when a change needs one), beside the few
// fields that order the list. The text is immutable and shared with
// readers; copies share it.
//
// The full form holds the device's passcode, which only the state file and
// the one request that asks for it see. Everything else the till hands out
// (lists, answers, sync records) is the shown form, the same text without
// the passcode; a second text is kept only for a repair that has one.
struct KeptRepair {
  std::shared_ptr<const std::string> json;
  std::shared_ptr<const std::string> shownJSON;  // null when it would equal `json`
  std::string createdAt;
  int64_t number = 0;  // the reference's number (ReferenceNumber)
  bool deleted = false;

  const std::shared_ptr<const std::string>& Shown() const { return shownJSON ? shownJSON : json; }
};
// `repair` as it is kept. The JSON is written into `scratch` first, a
// buffer the caller reuses, so the kept text takes no more memory than its
// length.
KeptRepair KeepRepair(const Repair& repair, std::string& scratch);
KeptRepair KeepRepair(const Repair& repair);
// The record a kept repair holds.
Repair DecodeKept(const KeptRepair& kept);

using RepairMap = std::map<std::string, KeptRepair>;  // by id
using OutboxMap = std::map<std::string, OutboxItem>;  // by outbox key

// Everything that is kept between runs.
struct State {
  Settings settings;
  RepairMap repairs;
  int64_t seq = 0;  // the running number of the references
  OutboxMap outbox;
  std::string syncCursor;
  // Secrets: kept only inside the sealed state and never answered nor sent.
  std::string backupPassword;
  std::string backupFolder;  // the extra folder backups are also written to
  std::string accountToken;  // the cloud service's account token
};

// A top-level member of State, of one of the types a state field may have.
using StateMember = std::variant<Settings State::*, RepairMap State::*, int64_t State::*,
                                 OutboxMap State::*, std::string State::*>;

enum StateFieldFlags : unsigned {
  // Left out of the whole state when empty, so files written before the
  // field existed keep their bytes. A change record always holds it.
  kLeftOutWhenEmpty = 1,
  // Never answered, shown, logged or sent to the cloud service.
  kSecret = 2,
};

struct StateField {
  std::string_view key;
  StateMember member;
  unsigned flags = 0;

  bool leftOutWhenEmpty() const { return flags & kLeftOutWhenEmpty; }
  bool secret() const { return flags & kSecret; }
  // Whether a change replaces the field's value whole (settings, numbers,
  // texts), rather than some entries of a collection.
  bool whole() const {
    return !std::holds_alternative<RepairMap State::*>(member) &&
           !std::holds_alternative<OutboxMap State::*>(member);
  }
};

// In the order the snapshot and the change records write them.
inline constexpr StateField kStateFields[] = {
    {"settings", &State::settings},
    {"repairs", &State::repairs},
    {"seq", &State::seq},
    {"outbox", &State::outbox},
    {"syncCursor", &State::syncCursor},
    {"backupPassword", &State::backupPassword, kLeftOutWhenEmpty | kSecret},
    {"backupFolder", &State::backupFolder, kLeftOutWhenEmpty | kSecret},
    {"accountToken", &State::accountToken, kLeftOutWhenEmpty | kSecret},
};
inline constexpr size_t kStateFieldCount = std::size(kStateFields);

// The row of `member`; the table's size when it has none.
template <typename T>
constexpr size_t StateFieldIndex(T State::*member) {
  for (size_t i = 0; i < kStateFieldCount; ++i) {
    const auto* row = std::get_if<T State::*>(&kStateFields[i].member);
    if (row && *row == member) return i;
  }
  return kStateFieldCount;
}

// Which fields a change record or a decoded change holds: one bit per row
// of kStateFields.
using StateFieldSet = uint32_t;
static_assert(kStateFieldCount <= 32);
constexpr StateFieldSet StateFieldBit(size_t row) { return StateFieldSet{1} << row; }

// Raises the running number so that the next reference under the current
// prefix (the settings', kDefaultReferencePrefix when empty) comes after
// every reference already given under it, a deleted repair's included: a
// state from a backup or an older file may hold a number behind them.
void RaiseSeqPastReferences(State& state);

// Copies every field replaced whole, where `fields` says, from `from`.
void CopyWholeFields(State& to, const State& from, StateFieldSet fields);
// As CopyWholeFields, moving.
void MoveWholeFields(State& to, State&& from, StateFieldSet fields);

// Where the state lives between runs: a snapshot of the whole state and the
// changes made since, in order.
class Persistence {
 public:
  virtual ~Persistence() = default;
  // Called once, by the store's constructor: the kept state (the snapshot
  // with every kept change applied), or none.
  virtual std::optional<State> Load() = 0;
  // Makes `changes` (each a JSON object holding the parts of the state one
  // change replaced) durable, oldest first, with one flush. True once they
  // are; false when they could not be kept, and none of them counts. Called
  // without the store's lock, by one thread at a time.
  virtual bool Append(const std::vector<std::string>& changes) = 0;

  // Compaction: folding the changes into a new snapshot. The store calls
  // BeginSnapshot and InstallSnapshot between two Append calls,
  // WriteSnapshot beside them.
  //
  // True when the changes kept since the last snapshot should be folded.
  virtual bool WantsSnapshot() const = 0;
  // From now on, appended changes are kept apart from those the new
  // snapshot holds.
  virtual void BeginSnapshot() = 0;
  // Writes, not yet in place, the whole state as it stood at BeginSnapshot.
  virtual bool WriteSnapshot(std::string_view stateJSON) = 0;
  // Puts the written snapshot in place and drops the changes it holds;
  // `keep` false drops the written snapshot instead (the changes stay).
  virtual bool InstallSnapshot(bool keep) = 0;

  // Replaces the whole kept state, `currentJSON`, by `restoredJSON`, with no
  // change kept since: true once the restored state is what loads next.
  // Called under the store's lock, with no other call in flight. A
  // persistence that cannot do this refuses, and keeps what it had.
  virtual bool Restore(std::string_view currentJSON, std::string_view restoredJSON) {
    (void)currentJSON;
    (void)restoredJSON;
    return false;
  }

  // True when Load found kept data that no key of this till opens (written
  // on another computer, or damaged): it is left as it was, every change is
  // refused, and the store starts empty until the data is set aside or a
  // restore replaces it.
  virtual bool HoldsUnreadableData() const { return false; }
  // Sets that data aside, unchanged, so that a new shop can start: true once
  // it is aside and changes are taken again.
  virtual bool SetUnreadableDataAside() { return false; }
};

}  // namespace quorel
