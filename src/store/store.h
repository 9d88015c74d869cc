// Store: the only owner of the shop's repairs and settings.
//
// Holds the whole state in memory: settings, repairs by id, the running
// number, the outbox of pending changes (at most one entry per key, naming
// its record) and the sync cursor. Each change is made in memory under the
// store's lock, which covers memory only; its record (the parts of the state
// it replaced) is then handed to the Persistence outside the lock, and the
// change is answered once that record is durable. Changes that wait at the
// same time are written together, with one flush (group commit): the first
// waiter writes for all. A change counts only once it is committed: when
// the persistence refuses a batch, the store rolls back that batch and
// every change made after it, newest first, so memory holds what the disk
// holds.
// Readers may see a change while its record is being written.
//
// When the persistence asks for it (the changes since the last snapshot
// have grown, or some were found at start-up), a background thread folds
// them into a new snapshot (compaction): the state is captured in memory,
// written outside every lock, and put in place between two journal writes.
//
// The state's fields and their journal records follow the table of the
// state's fields (storage/state.h). It holds three secrets, the backup
// password, the extra backup folder and the account token: saved like the
// rest, never queued for the sync. A restore replaces the whole state at
// once.
//
// Ownership: callers only ever receive copies (or immutable shared JSON
// text); nothing they do to a result reaches the store.
// Thread-safety: every public method may be called from any thread. The
// mutation given to UpdateRepair runs under the lock and must not call the
// store.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "model/records.h"
#include "model/repair_rules.h"
#include "storage/state.h"
#include "storage/state_codec.h"

namespace quorel {

// Where the store's stamps and identifiers come from; tests give fixed ones.
struct StoreSources {
  std::function<std::string()> now;    // the current UTC time, as NowUTC
  std::function<std::string()> newId;  // a fresh record id, as newID
};

// What a change listener is told of the state once a change is kept.
struct CommittedChange {
  bool backupPasswordSet = false;
  // The store's clock (as Store::Now) when a backup password is set;
  // otherwise empty, since no listener needs it then.
  std::string now;
};

// What a change of one repair, named by its id, gave.
struct RepairUpdate {
  // False when the change could not be saved: the store is then unchanged.
  bool saved = true;
  // The repair as saved; none for an unknown id or a change not saved.
  std::optional<Repair> repair;
  // Its JSON as the store shows it, without the passcode (null when there
  // is no repair), so an answer need not write it again.
  std::shared_ptr<const std::string> json;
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
  explicit Store(std::unique_ptr<Persistence> persistence, StoreSources sources = {});
  // Waits for a snapshot being written.
  ~Store();
  // Waits for a snapshot being written and starts no other: for a program
  // about to end without destroying the store.
  void FinishSnapshots();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Every changing operation below reports a change that could not be saved
  // (none, or false) and then leaves the store exactly as it was.

  Settings GetSettings() const;
  // Keeps a stored shop name; puts "TR" back for an empty prefix; leaves
  // out a default payment method the till does not know. The settings as
  // saved.
  std::optional<Settings> SaveSettings(const Settings& incoming);
  // Renames the shop, the one way to change a name once stored (a plain
  // save keeps it, so that no stale copy of the settings undoes a rename).
  // A name that is empty once trimmed changes nothing. The settings as
  // saved.
  std::optional<Settings> RenameShop(std::string_view name);

  // Repairs not deleted, newest first.
  std::vector<Repair> ListRepairs() const;
  // The same list as a JSON array, built from each repair's kept JSON
  // (outside the lock: a change need not wait for it).
  std::string ListRepairsJSON() const;
  // What the page draws its first view from before the whole list has come,
  // built the same way: {"latest":[the `latest` newest repairs as the list
  // shows them],"figures":[one row per listed repair, newest first]}, a row
  // being [status, price or null, amountPaid, [each cost's amount],
  // createdAt, statusChangedAt].
  std::string OverviewJSON(size_t latest) const;
  // Moves on with every change of a repair (also one rolled back), so a list
  // built after reading a version holds at least what it had.
  uint64_t ListVersion() const { return listVersion_.load(); }
  std::optional<Repair> GetRepair(const std::string& id) const;
  // As GetRepair, as the repair's JSON text without its passcode.
  std::shared_ptr<const std::string> GetRepairJSON(const std::string& id) const;
  // The device's passcode ("" when it has none); none for an unknown id.
  std::optional<std::string> GetPasscode(const std::string& id) const;

  // The repair as saved, with its id, reference and stamps.
  std::optional<Repair> CreateRepair(Repair incoming);
  // Runs `mutation` on a copy of the stored repair, then recomputes the
  // amount paid, stamps "updatedAt" and queues the repair.
  RepairUpdate UpdateRepair(const std::string& id, const std::function<void(Repair&)>& mutation);
  // The changes a request makes, by the rules of repair_changes.h.
  RepairUpdate PatchRepair(const std::string& id, const RepairPatch& patch);
  RepairUpdate ChangeStatus(const std::string& id, const StatusChange& change);
  RepairUpdate RecordPayment(const std::string& id, const PaymentChange& change);
  RepairUpdate AddCost(const std::string& id, Cost cost);
  // Remembers that the "ready" message was sent now.
  RepairUpdate MarkReadyMessageSent(const std::string& id);
  // Soft delete: the repair stays, marked deleted. False only when the
  // deletion could not be saved; an unknown id changes nothing.
  bool DeleteRepair(const std::string& id);

  // Every outbox entry, each with its record as it stands now.
  std::vector<OutgoingChange> PendingChanges() const;
  // The number of outbox entries, without copying them.
  size_t PendingCount() const;
  // What an acknowledged sync run changes, as one change: removes each
  // acknowledged entry unless it was queued again since the snapshot the
  // acknowledgement answers, and keeps `cursor` (the service's time) when
  // it is not empty. False when that could not be saved: the entries stay
  // and go out again with the next run.
  bool AcknowledgeSync(const std::vector<OutboxAck>& acks, const std::string& cursor);
  std::string SyncCursor() const;

  // The secrets kept in the state (see State). They are never part of an
  // answer; an empty value removes one. Setting one is a change like any
  // other, but not a record: nothing goes to the outbox. False when it
  // could not be saved.
  std::string AccountToken() const;
  bool SetAccountToken(const std::string& token);
  std::string BackupPassword() const;
  bool SetBackupPassword(const std::string& password);
  std::string BackupFolder() const;
  bool SetBackupFolder(const std::string& folder);

  // The whole state as the state file holds it, secrets included: what a
  // backup seals.
  std::string WholeStateJSON() const;

  enum class RestoreResult { kRestored, kNotAState, kNotSaved };
  // Whose secrets (the account token, the backup password and the extra
  // backup folder) a restore leaves in place: a backup from another shop
  // must not send this till's changes to that shop's account unless the
  // person asks for it.
  // kKeepThisTillsButTheAccount takes the restored state's account token
  // and keeps this till's other secrets: a restore from the cloud account
  // that the person names.
  enum class RestoredSecrets { kKeepThisTills, kKeepThisTillsButTheAccount, kTakeTheBackups };
  // Replaces the whole state by the one `stateJSON` holds (the text of
  // WholeStateJSON), its secrets as `secrets` says, once the persistence
  // has made it the state that loads next; the list version moves on.
  // Waits for the changes being written and a snapshot being folded;
  // changes asked for meanwhile wait for it. Anything but kRestored leaves
  // the store as it was.
  RestoreResult Restore(std::string_view stateJSON, RestoredSecrets secrets);

  // True while the persistence holds kept data that does not open on this
  // machine (Persistence::HoldsUnreadableData): the store is then empty and
  // refuses every change until a restore or StartAnew.
  bool HoldsUnreadableData() const;
  // Sets that data aside, unchanged, and goes on as a new shop with the
  // default settings: true once done; false when there was none, or the
  // persistence could not set it aside (the store is left as it was).
  bool StartAnew();

  // `listener` is called after each change is kept (not after one taken
  // back, nor after a restore), under the store's lock: it must return at
  // once and must not call the store. Null stops the calls.
  void SetChangeListener(std::function<void(const CommittedChange&)> listener);

  // The current UTC time from the store's clock (StoreSources::now), as
  // its stamps are written.
  std::string Now() const;

 private:
  using RepairEntry = std::pair<const std::string, KeptRepair>;
  // Orders repairs by creation time, then by the number of their reference,
  // so repairs made within one second keep the order they were recorded in.
  struct OldestFirst {
    bool operator()(const RepairEntry* a, const RepairEntry* b) const;
  };

  // What one change replaced: the parts its journal record holds, and their
  // values before it, so that a change that could not be committed can be
  // rolled back whole.
  struct Change {
    // The state's fields replaced whole (rows of kStateFields), with their
    // values before the change in `before`.
    StateFieldSet replaced = 0;
    State before;
    // The id the change filed a repair under, and what was filed there
    // before (none: nothing was).
    std::optional<std::string> repairID;
    std::optional<KeptRepair> repairBefore;
    // Each outbox key the change touched, in order, with the entry it held
    // before (none: no entry).
    std::vector<std::pair<std::string, std::optional<OutboxItem>>> outboxBefore;
  };
  // How a change waiting for the disk ended. Its waiter is woken alone:
  // when the change is settled, or when its turn comes to write a batch.
  struct Outcome {
    bool settled = false;
    bool kept = false;
    std::condition_variable turn;
  };
  // A change made in memory whose record is not yet durable.
  struct Unwritten {
    uint64_t ticket;
    Change change;
    std::string record;
    std::shared_ptr<Outcome> outcome;
  };

  std::string freshId() const;
  // Makes `state` the store's whole state; the caller holds mu_.
  void adopt(State&& state);
  // The callers of these hold mu_.
  // Notes in `change` the value of the field `member` before it is
  // replaced (once: a second call keeps the first value).
  template <typename T>
  void replacing(T State::*member, Change& change);
  std::string secret(std::string State::*member) const;
  // Keeps `value` in the secret field `member` as one change.
  bool setSecret(std::string State::*member, const std::string& value);
  void fileRepair(const Repair& record, Change* change);
  // Puts `kept` in the entry `entry`, keeping byCreation_ sorted.
  void replaceKept(RepairEntry& entry, KeptRepair kept);
  void unlist(const RepairEntry& entry);
  void list(const RepairEntry& entry);
  void queue(OutboxItem item, Change& change);
  void queueRepair(const Repair& record, Change& change);
  void queueSetting(Change& change);
  // The journal record of `change`: the new value of each part it replaced.
  std::string recordOf(const Change& change) const;
  void rollBack(Change& change);
  void maybeStartSnapshot();
  // Hands `change` to the persistence and waits, releasing the lock, until
  // its record is durable or refused. True when committed; when refused,
  // the change (and every later one) has been rolled back.
  bool commit(std::unique_lock<std::mutex>& lock, Change change);
  // Writes every unwritten record as one batch; called by the one waiter
  // that took the writer's turn.
  void writeBatch(std::unique_lock<std::mutex>& lock);
  // Calls the change listener, if any, for a change just committed.
  void tellCommitted() const;
  // Called as writing_ is cleared: wakes the waiters of `settled`, the
  // change first in line to write the next batch, and turnDone_'s waiters.
  void passTurn(const std::vector<std::shared_ptr<Outcome>>& settled);
  // The snapshot thread's work.
  void writeSnapshot(StateCapture captured, uint64_t ticket);

  const std::unique_ptr<Persistence> persistence_;
  const StoreSources sources_;

  mutable std::mutex mu_;
  // Guarded by mu_:
  State state_;
  // Every repair not deleted, oldest first: state_.repairs's own entries (a
  // map's entries never move), kept sorted by their values. A sorted array
  // rather than a tree: sorted once at load instead of one insertion per
  // repair, and a change that keeps a repair's place (most do) leaves it as
  // it is.
  std::vector<const RepairEntry*> byCreation_;
  uint64_t outboxVersion_ = 0;
  std::function<void(const CommittedChange&)> changeListener_;
  // Changes made in memory, oldest first, not yet handed to the persistence.
  std::vector<Unwritten> unwritten_;
  uint64_t lastTicket_ = 0;
  // A waiter is writing a batch, or a snapshot is being put in place.
  bool writing_ = false;
  // Signalled whenever writing_ is cleared, for the snapshot and restore,
  // which wait for a quiet moment.
  std::condition_variable turnDone_;
  // A snapshot is being written; `snapshotSpoiled_`: a change it may hold
  // was rolled back since it was captured, so it must not be put in place.
  bool snapshotting_ = false;
  bool snapshotSpoiled_ = false;
  bool noMoreSnapshots_ = false;
  std::thread snapshotThread_;
  // Written under mu_, read without it.
  std::atomic<uint64_t> listVersion_{0};
};

}  // namespace quorel
