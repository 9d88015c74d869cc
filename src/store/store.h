// Store: the only owner of the shop's repairs and settings.
//
// Holds the whole state in memory behind one mutex: settings, repairs by id,
// the running number, the outbox of pending changes (at most one entry per
// key) and the sync cursor. Every changing operation ends in one call to
// save(), made while the lock is held, which hands the whole state to the
// Persistence given at construction. A change counts only once it is saved:
// when the persistence refuses it, the store takes the change back whole
// (state, outbox, running number) and reports it, so memory always holds
// what the file holds. Beside the state, the store holds the sync's status
// (SyncStatus): in memory only, never saved, behind a lock of its own.
//
// Ownership: callers only ever receive copies (or immutable shared JSON
// text); nothing they do to a result reaches the store. The sync status is
// the one object handed out by reference: it does its own locking.
// Thread-safety: every public method may be called from any thread. The
// mutation given to UpdateRepair runs under the lock and must not call the
// store.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/records.h"
#include "store/sync_status.h"

namespace quorel {

// Everything that is kept between runs.
struct State {
  Settings settings;
  std::map<std::string, Repair> repairs;  // by id
  int64_t seq = 0;
  std::map<std::string, OutboxItem> outbox;  // by outbox key
  std::string syncCursor;
};

// Where the state lives between runs.
class Persistence {
 public:
  virtual ~Persistence() = default;
  // Called once, by the store's constructor: the kept state, or none.
  virtual std::optional<State> Load() = 0;
  // Called with the store's lock held, after every change, with the whole
  // state as JSON. True once that state is durable; false when it could not
  // be kept, and the store then takes the change back.
  virtual bool Save(std::string_view stateJSON) = 0;
};

// What a change of one repair, named by its id, gave.
struct RepairUpdate {
  // False when the change could not be saved: the store is then unchanged.
  bool saved = true;
  // The repair as saved; none for an unknown id or a change not saved.
  std::optional<Repair> repair;
};

// One entry of an acknowledged sync snapshot.
struct OutboxAck {
  std::string key;
  uint64_t version = 0;
};

class Store {
 public:
  // A store on the defaults of a fresh installation, replaced by what
  // `persistence` loads when it has something. `persistence` may be null
  // (nothing is kept between runs).
  explicit Store(std::unique_ptr<Persistence> persistence);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Every changing operation below reports a change that could not be saved
  // (none, or false) and then leaves the store exactly as it was.

  Settings GetSettings() const;
  // Keeps a stored shop name; puts "TR" back for an empty prefix. The
  // settings as saved.
  std::optional<Settings> SaveSettings(const Settings& incoming);

  // Repairs not deleted, newest first.
  std::vector<Repair> ListRepairs() const;
  // The same list as a JSON array, built from each repair's kept JSON.
  std::string ListRepairsJSON() const;
  std::optional<Repair> GetRepair(const std::string& id) const;
  // As GetRepair, as the repair's JSON text.
  std::shared_ptr<const std::string> GetRepairJSON(const std::string& id) const;

  // The repair as saved, with its id, reference and stamps.
  std::optional<Repair> CreateRepair(Repair incoming);
  // Runs `mutation` on a copy of the stored repair, then recomputes the
  // amount paid, stamps "updatedAt" and queues the repair.
  RepairUpdate UpdateRepair(const std::string& id, const std::function<void(Repair&)>& mutation);
  // Soft delete: the repair stays, marked deleted. False only when the
  // deletion could not be saved; an unknown id changes nothing.
  bool DeleteRepair(const std::string& id);

  // Copies of every outbox entry, with the version each was queued at.
  std::vector<OutboxItem> PendingChanges() const;
  // The number of outbox entries, without copying them.
  size_t PendingCount() const;
  // Removes each acknowledged entry unless it was queued again since the
  // snapshot the acknowledgement answers. False when that could not be
  // saved: the entries stay, and go out again with the next run.
  bool ClearOutbox(const std::vector<OutboxAck>& acks);
  std::string SyncCursor() const;
  bool SetSyncCursor(const std::string& cursor);

  // What the sync client last reported since the program started.
  SyncStatus& Sync() { return sync_; }
  const SyncStatus& Sync() const { return sync_; }

 private:
  struct StoredRepair {
    Repair record;
    std::shared_ptr<const std::string> json;  // JSON of `record`, kept until it changes
  };
  // Orders repairs by creation time, then by the number of their reference,
  // so repairs made within one second keep the order they were recorded in.
  struct CreationKey {
    std::string createdAt;
    int64_t number;
    std::string id;
    auto operator<=>(const CreationKey&) const = default;
  };

  // What one change replaced, so that a change the persistence refused can
  // be taken back whole.
  struct Undo {
    std::optional<Settings> settings;
    std::optional<int64_t> seq;
    std::optional<std::string> syncCursor;
    // The id the change filed a repair under, and what was filed there
    // before (none: nothing was).
    std::optional<std::string> repairID;
    std::optional<StoredRepair> repairBefore;
    // Each outbox key the change touched, in order, with the entry it held
    // before (none: no entry).
    std::vector<std::pair<std::string, std::optional<OutboxItem>>> outboxBefore;
  };

  // The callers of these hold mu_.
  void fileRepair(Repair record, Undo* undo);
  static CreationKey creationKey(const Repair& r);
  void queue(OutboxItem item, Undo& undo);
  void queueRepair(const StoredRepair& stored, Undo& undo);
  void queueSetting(Undo& undo);
  // Saves the state; when that fails, puts back what `undo` recorded.
  // True when saved.
  bool commit(Undo& undo);
  void rollBack(Undo& undo);
  bool save();

  const std::unique_ptr<Persistence> persistence_;
  SyncStatus sync_;  // locks on its own; not part of the saved state

  mutable std::mutex mu_;
  // Guarded by mu_:
  Settings settings_;
  std::map<std::string, StoredRepair> repairs_;
  // Every repair not deleted, oldest first.
  std::set<CreationKey> byCreation_;
  int64_t seq_ = 0;
  std::map<std::string, OutboxItem> outbox_;
  uint64_t outboxVersion_ = 0;
  std::string syncCursor_;
  std::string saveBuffer_;  // reused by save() to avoid regrowing
};

// Stamps the amount paid as the sum of the payments.
void finance(Repair& repair);

}  // namespace quorel
