// The store's operations; see store.h.
#include "store/store.h"

#include <algorithm>
#include <set>
#include <tuple>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "json/json_writer.h"
#include "model/ids.h"
#include "model/vocabulary.h"
#include "platform/text.h"
#include "storage/state_decoder.h"
#include "store/overview.h"

namespace quorel {

// Settings start at the fresh-installation defaults and are replaced only by a kept state from the
// persistence; without persistence, or with nothing kept, the store starts empty.
Store::Store(std::unique_ptr<Persistence> persistence, StoreSources sources)
    : persistence_(std::move(persistence)), sources_(std::move(sources)) {
  std::lock_guard<std::mutex> lock(mu_);
  state_.settings = DefaultSettings();
  std::optional<State> kept = persistence_ ? persistence_->Load() : std::nullopt;
  if (kept) {
    // Done before adopt, the same order Restore follows.
    RaiseSeqPastReferences(*kept);
    adopt(std::move(*kept));
  }
  maybeStartSnapshot();
}

void Store::adopt(State&& state) {
  // Cleared before state_ is replaced, since its pointers point into the old repair map.
  byCreation_.clear();
  // Fresh versions: an acknowledgement of entries sent before cannot match.
  OutboxMap outbox = std::move(state.outbox);
  state.outbox.clear();
  for (auto& [key, item] : outbox) {
    // outboxVersion_ keeps counting across adoptions, so a restored outbox never reuses a version
    // given out before.
    item.version = ++outboxVersion_;
    state.outbox.emplace(key, std::move(item));
  }
  state_ = std::move(state);
  byCreation_.reserve(state_.repairs.size());
  for (const RepairEntry& entry : state_.repairs) {
    if (!entry.second.deleted) byCreation_.push_back(&entry);
  }
  // Sorted once here; list and unlist then keep the order with binary searches.
  std::sort(byCreation_.begin(), byCreation_.end(), OldestFirst());
  // Loading left the decoded file's memory free but held by the allocator.
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
  // Bumped on every change to the list, so a holder of an earlier value can tell the list changed.
  listVersion_.fetch_add(1);
}

Store::~Store() { FinishSnapshots(); }

// noMoreSnapshots_ set under the lock stops maybeStartSnapshot from starting another thread; the
// running one is joined outside the lock because writeSnapshot needs mu_ to finish.
void Store::FinishSnapshots() {
  std::thread running;
  {
    std::lock_guard<std::mutex> lock(mu_);
    noMoreSnapshots_ = true;
    running = std::move(snapshotThread_);
  }
  if (running.joinable()) running.join();
}

// The injected sources win when set; otherwise the real clock and identifier generator are used.
std::string Store::Now() const { return sources_.now ? sources_.now() : NowUTC(); }

std::string Store::freshId() const { return sources_.newId ? sources_.newId() : NewID(); }

// Creation time, then number, then id: two repairs made in the same instant still get a strict
// order, so unlist can find the exact pointer.
bool Store::OldestFirst::operator()(const RepairEntry* a, const RepairEntry* b) const {
  return std::tie(a->second.createdAt, a->second.number, a->first) <
         std::tie(b->second.createdAt, b->second.number, b->first);
}

void Store::unlist(const RepairEntry& entry) {
  // Since the key ends with the id, an equal element is this entry itself; an entry not listed is
  // left alone.
  auto at = std::lower_bound(byCreation_.begin(), byCreation_.end(), &entry, OldestFirst());
  if (at != byCreation_.end() && *at == &entry) byCreation_.erase(at);
}

void Store::list(const RepairEntry& entry) {
  // upper_bound places the entry after any equal key, keeping the order.
  byCreation_.insert(
      std::upper_bound(byCreation_.begin(), byCreation_.end(), &entry, OldestFirst()), &entry);
}

void Store::replaceKept(RepairEntry& entry, KeptRepair kept) {
  KeptRepair& now = entry.second;
  // The list position depends only on these three values; when they are unchanged the entry is
  // replaced in place.
  const bool samePlace = std::tie(now.createdAt, now.number, now.deleted) ==
                         std::tie(kept.createdAt, kept.number, kept.deleted);
  if (samePlace) {
    now = std::move(kept);
    return;
  }
  // Unlisted before the move: the binary search uses the entry's current key, which the new values
  // may change.
  if (!now.deleted) unlist(entry);
  now = std::move(kept);
  if (!now.deleted) list(entry);
}

// Files the record under its id, creating the entry when new; a given Change remembers the id and,
// for an existing entry, its kept form before, which rollBack puts back.
void Store::fileRepair(const Repair& record, Change* change) {
  auto [it, inserted] = state_.repairs.try_emplace(record.id);
  if (change) {
    change->repairID = record.id;
    if (!inserted) change->repairBefore = it->second;
  }
  KeptRepair kept = KeepRepair(record);
  if (inserted) {
    it->second = std::move(kept);
    // A new entry is listed only when not deleted.
    if (!it->second.deleted) list(*it);
  } else {
    replaceKept(*it, std::move(kept));
  }
  listVersion_.fetch_add(1);
}

void Store::queue(OutboxItem item, Change& change) {
  // A fresh version per queueing, so an acknowledgement of an earlier version of the same key no
  // longer matches in AcknowledgeSync.
  item.version = ++outboxVersion_;
  std::string key = item.Key();
  auto [it, inserted] = state_.outbox.try_emplace(key);
  // The value before, or none for a new key, is recorded in order for rollBack.
  change.outboxBefore.emplace_back(key, inserted ? std::nullopt : std::optional(it->second));
  it->second = std::move(item);
}

void Store::queueRepair(const Repair& record, Change& change) {
  queue(OutboxItem{"repair", record.id, 0}, change);
}

void Store::queueSetting(Change& change) { queue(OutboxItem{"setting", "main", 0}, change); }

template <typename T>
void Store::replacing(T State::*member, Change& change) {
  const StateFieldSet bit = StateFieldBit(StateFieldIndex(member));
  if (change.replaced & bit) return;
  change.replaced |= bit;
  change.before.*member = state_.*member;
}

// The journal record holds, in kStateFields order, only what the change touched, with current
// values: e.g. a status change on repair R writes "repairs" with R alone and "outbox" with the
// keys it queued.
std::string Store::recordOf(const Change& change) const {
  std::string out = "{";
  auto key = [&](std::string_view name) {
    // A size above 1 means something follows the opening brace, so a comma is due.
    if (out.size() > 1) out.push_back(',');
    AppendJSONString(out, name);
    out.push_back(':');
  };
  for (size_t row = 0; row < kStateFieldCount; ++row) {
    const StateField& field = kStateFields[row];
    if (std::holds_alternative<RepairMap State::*>(field.member)) {
      if (!change.repairID) continue;
      key(field.key);
      out.push_back('{');
      AppendJSONString(out, *change.repairID);
      out.push_back(':');
      out.append(*state_.repairs.at(*change.repairID).json);
      out.push_back('}');
    } else if (std::holds_alternative<OutboxMap State::*>(field.member)) {
      if (change.outboxBefore.empty()) continue;
      key(field.key);
      out.push_back('{');
      std::set<std::string_view> written;
      for (const auto& [outboxKey, before] : change.outboxBefore) {
        // A key queued twice in one change is written once, with its current value.
        if (!written.insert(outboxKey).second) continue;
        if (written.size() > 1) out.push_back(',');
        AppendJSONString(out, outboxKey);
        out.push_back(':');
        auto it = state_.outbox.find(outboxKey);
        if (it == state_.outbox.end()) {
          // A key no longer in the outbox is written as null, which DecodeStateChange reads as a
          // removal.
          out.append("null");
        } else {
          AppendOutboxItem(out, it->second);
        }
      }
      out.push_back('}');
    } else if (change.replaced & StateFieldBit(row)) {
      // Also an empty value: that is how a secret's removal is kept.
      key(field.key);
      AppendWholeField(out, field, state_);
    }
  }
  out.push_back('}');
  return out;
}

void Store::rollBack(Change& change) {
  // Latest first, so a key touched twice ends as it was before the first.
  for (auto it = change.outboxBefore.rbegin(); it != change.outboxBefore.rend(); ++it) {
    auto& [key, before] = *it;
    if (before) {
      state_.outbox[key] = std::move(*before);
    } else {
      state_.outbox.erase(key);
    }
  }
  if (change.repairID) {
    // Undoing the repair changes the list back, so its version is bumped too.
    listVersion_.fetch_add(1);
    auto it = state_.repairs.find(*change.repairID);
    if (it != state_.repairs.end()) {
      if (change.repairBefore) {
        replaceKept(*it, std::move(*change.repairBefore));
      } else {
        // No value before means this change created the repair: it is unlisted while the entry
        // still exists, then erased.
        if (!it->second.deleted) unlist(*it);
        state_.repairs.erase(it);
      }
    }
  }
  // Moves back only the fields whose bits replacing set.
  MoveWholeFields(state_, std::move(change.before), change.replaced);
}

// Without persistence a change is kept at once. Otherwise its record is queued and the caller
// waits; a caller that finds no write under way writes the whole queue as one batch. The change is
// already in state_, visible to readers, while it waits.
bool Store::commit(std::unique_lock<std::mutex>& lock, Change change) {
  if (!persistence_) {
    tellCommitted();
    return true;
  }
  auto outcome = std::make_shared<Outcome>();
  // Tickets rise with each change, so writeSnapshot can tell which queued changes came before its
  // capture.
  const uint64_t ticket = ++lastTicket_;
  std::string record = recordOf(change);
  unwritten_.push_back(Unwritten{ticket, std::move(change), std::move(record), outcome});
  // Looped because another thread's batch may settle this change, and a wait may end without a
  // notification.
  while (!outcome->settled) {
    if (!writing_) {
      writeBatch(lock);
    } else {
      outcome->turn.wait(lock);
    }
  }
  // The listener runs with mu_ held, so it must not call back into the store.
  if (outcome->kept) tellCommitted();
  return outcome->kept;
}

void Store::tellCommitted() const {
  if (!changeListener_) return;
  CommittedChange kept;
  kept.backupPasswordSet = !state_.backupPassword.empty();
  // The time is only taken when a backup password is set.
  if (kept.backupPasswordSet) kept.now = Now();
  changeListener_(kept);
}

void Store::writeBatch(std::unique_lock<std::mutex>& lock) {
  writing_ = true;
  // Takes every queued record; the lock is released only around Append, so other threads keep
  // reading and queueing meanwhile.
  std::vector<Unwritten> batch = std::move(unwritten_);
  unwritten_.clear();
  std::vector<std::string> records;
  records.reserve(batch.size());
  for (Unwritten& u : batch) records.push_back(std::move(u.record));
  lock.unlock();
  const bool kept = persistence_->Append(records);
  lock.lock();
  std::vector<std::shared_ptr<Outcome>> settled;
  // On failure the changes queued during the write are settled too.
  settled.reserve(batch.size() + (kept ? 0 : unwritten_.size()));
  if (kept) {
    for (Unwritten& u : batch) settled.push_back(u.outcome);
  } else {
    // The changes made since the batch may build on it: they go too,
    // newest first.
    for (auto it = unwritten_.rbegin(); it != unwritten_.rend(); ++it) {
      // Those queued during the write first, then the batch newest first, so each rollBack meets
      // the state its own change left.
      rollBack(it->change);
      settled.push_back(it->outcome);
    }
    for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
      rollBack(it->change);
      settled.push_back(it->outcome);
    }
    unwritten_.clear();
    // A snapshot captured before this point may hold changes now undone; it must not be installed.
    snapshotSpoiled_ = true;
  }
  for (const auto& outcome : settled) {
    outcome->settled = true;
    outcome->kept = kept;
  }
  writing_ = false;
  // A snapshot is only considered after a successful write, when no batch is running.
  if (kept) maybeStartSnapshot();
  passTurn(settled);
}

// Wakes each settled waiter, then the oldest unsettled one so it writes the next batch, and every
// thread waiting on turnDone_ for writes to stop.
void Store::passTurn(const std::vector<std::shared_ptr<Outcome>>& settled) {
  for (const auto& outcome : settled) outcome->turn.notify_one();
  if (!writing_ && !unwritten_.empty()) unwritten_.front().outcome->turn.notify_one();
  turnDone_.notify_all();
}

void Store::maybeStartSnapshot() {
  if (!persistence_ || noMoreSnapshots_ || snapshotting_ || writing_ ||
      !persistence_->WantsSnapshot()) {
    return;
  }
  // A finished previous thread is joined first: assigning over a joinable std::thread would
  // terminate the program.
  if (snapshotThread_.joinable()) snapshotThread_.join();
  snapshotting_ = true;
  snapshotSpoiled_ = false;
  // Between two journal writes: the changes appended from now on are kept
  // apart from those the snapshot holds (the unwritten ones, whose records
  // go to the new part, are in both: applying a record again changes
  // nothing).
  persistence_->BeginSnapshot();
  // The state is captured under the lock and written without it; lastTicket_ marks the newest
  // change the capture holds.
  snapshotThread_ = std::thread(&Store::writeSnapshot, this, CaptureState(state_), lastTicket_);
}

void Store::writeSnapshot(StateCapture captured, uint64_t ticket) {
  const bool written = persistence_->WriteSnapshot(StateJSON(captured));
  // The copy is freed before the thread waits for the lock.
  captured = StateCapture{};
  std::unique_lock<std::mutex> lock(mu_);
  // Every change the snapshot holds must be settled first: one rolled back
  // since the capture spoils it.
  turnDone_.wait(lock, [&] {
    // A ticket above the captured one means every change the snapshot holds has been settled.
    return !writing_ && (unwritten_.empty() || unwritten_.front().ticket > ticket);
  });
  // Marked as writing while installing, so no batch writes to the journal during the install.
  writing_ = true;
  const bool keep = written && !snapshotSpoiled_;
  lock.unlock();
  persistence_->InstallSnapshot(keep);
  lock.lock();
  writing_ = false;
  snapshotting_ = false;
  passTurn({});
}

Settings Store::GetSettings() const {
  std::lock_guard<std::mutex> lock(mu_);
  return state_.settings;
}

std::optional<Settings> Store::SaveSettings(const Settings& incoming) {
  std::unique_lock<std::mutex> lock(mu_);
  Change change;
  replacing(&State::settings, change);
  // Once set, the shop name is not taken from incoming; RenameShop changes it.
  std::string keptName = state_.settings.storeName;
  state_.settings = incoming;
  if (!keptName.empty()) state_.settings.storeName = std::move(keptName);
  if (state_.settings.refPrefix.empty()) state_.settings.refPrefix = kDefaultReferencePrefix;
  if (!IsPaymentMethod(state_.settings.paymentMethod)) state_.settings.paymentMethod.clear();
  queueSetting(change);
  // Copied before commit, which may release the lock while others change state_; on failure
  // rollBack restores the settings from change.before.
  Settings saved = state_.settings;
  if (!commit(lock, std::move(change))) return std::nullopt;
  return saved;
}

std::optional<Settings> Store::RenameShop(std::string_view name) {
  std::unique_lock<std::mutex> lock(mu_);
  // Spaces are trimmed; an empty or unchanged name returns the current settings with no write.
  const std::string_view trimmed = TrimSpaces(name);
  if (trimmed.empty() || trimmed == state_.settings.storeName) return state_.settings;
  Change change;
  replacing(&State::settings, change);
  state_.settings.storeName = std::string(trimmed);
  queueSetting(change);
  Settings saved = state_.settings;
  if (!commit(lock, std::move(change))) return std::nullopt;
  return saved;
}

std::vector<Repair> Store::ListRepairs() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<Repair> out;
  out.reserve(byCreation_.size());
  // Reverse order of byCreation_, so newest first.
  for (auto it = byCreation_.rbegin(); it != byCreation_.rend(); ++it) {
    out.push_back(DecodeKept((*it)->second));
  }
  return out;
}

std::string Store::ListRepairsJSON() const {
  // Only shared pointers are gathered under the lock; the strings are joined after it is released.
  std::vector<std::shared_ptr<const std::string>> parts;
  {
    std::lock_guard<std::mutex> lock(mu_);
    parts.reserve(byCreation_.size());
    for (auto it = byCreation_.rbegin(); it != byCreation_.rend(); ++it) {
      parts.push_back((*it)->second.Shown());
    }
  }
  // Room for the line feed an answer ends with, so adding it never copies.
  size_t size = 3;
  // E.g. two parts of 10 characters reserve 3 + 22 = 25, against 24 needed: brackets, one comma,
  // the line feed.
  for (const auto& part : parts) size += part->size() + 1;
  std::string out;
  out.reserve(size);
  out.push_back('[');
  for (const auto& part : parts) {
    if (out.size() > 1) out.push_back(',');
    out.append(*part);
  }
  out.push_back(']');
  return out;
}

// latest caps how many shown forms go into newest; records holds every listed repair, newest
// first.
std::string Store::OverviewJSON(size_t latest) const {
  std::vector<std::shared_ptr<const std::string>> records;
  std::vector<std::shared_ptr<const std::string>> newest;
  {
    std::lock_guard<std::mutex> lock(mu_);
    records.reserve(byCreation_.size());
    for (auto it = byCreation_.rbegin(); it != byCreation_.rend(); ++it) {
      records.push_back((*it)->second.json);
      if (newest.size() < latest) newest.push_back((*it)->second.Shown());
    }
  }
  return quorel::OverviewJSON(newest, records);
}

std::optional<Repair> Store::GetRepair(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = state_.repairs.find(id);
  if (it == state_.repairs.end()) return std::nullopt;
  return DecodeKept(it->second);
}

std::shared_ptr<const std::string> Store::GetRepairJSON(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = state_.repairs.find(id);
  if (it == state_.repairs.end()) return nullptr;
  return it->second.Shown();
}

std::optional<std::string> Store::GetPasscode(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = state_.repairs.find(id);
  if (it == state_.repairs.end()) return std::nullopt;
  // A known repair without shownJSON gives an empty text without decoding the record.
  if (!it->second.shownJSON) return std::string();
  return DecodeKept(it->second).passcode;
}

std::optional<Repair> Store::CreateRepair(Repair r) {
  std::unique_lock<std::mutex> lock(mu_);
  Change change;
  // Saved before the increment, so a failed write puts seq back.
  replacing(&State::seq, change);
  ++state_.seq;
  if (state_.settings.refPrefix.empty()) {
    replacing(&State::settings, change);
    state_.settings.refPrefix = kDefaultReferencePrefix;
  }
  r.id = freshId();
  // E.g. seq 6 becomes 7 and the reference is the prefix, a dash and Pad4(7 +
  // kReferenceNumberBase).
  r.reference = state_.settings.refPrefix + "-" + Pad4(state_.seq + kReferenceNumberBase);
  if (r.status.empty()) r.status = kStatusOnCreation;
  std::string stamp = Now();
  r.createdAt = stamp;
  r.statusChangedAt = stamp;
  r.updatedAt = stamp;
  if (!r.costs) r.costs.emplace();
  if (!r.payments) r.payments.emplace();
  RecomputeAmountPaid(r);
  fileRepair(r, &change);
  queueRepair(r, change);
  if (!commit(lock, std::move(change))) return std::nullopt;
  return r;
}

RepairUpdate Store::UpdateRepair(const std::string& id,
                                 const std::function<void(Repair&)>& mutation) {
  // Returns an empty RepairUpdate for an unknown id, and {false, none, null} when the write failed
  // and the change was undone.
  std::unique_lock<std::mutex> lock(mu_);
  auto it = state_.repairs.find(id);
  if (it == state_.repairs.end()) return RepairUpdate{};
  Repair changed = DecodeKept(it->second);
  mutation(changed);
  changed.id = id;  // the record's identity is where it is filed
  RecomputeAmountPaid(changed);
  changed.updatedAt = Now();
  Change change;
  fileRepair(changed, &change);
  // Taken after fileRepair, so it is the updated record's shown form.
  std::shared_ptr<const std::string> json = it->second.Shown();
  queueRepair(changed, change);
  if (!commit(lock, std::move(change))) return RepairUpdate{false, std::nullopt, nullptr};
  return RepairUpdate{true, std::move(changed), std::move(json)};
}

RepairUpdate Store::PatchRepair(const std::string& id, const RepairPatch& patch) {
  return UpdateRepair(id, [&](Repair& r) { ApplyPatch(r, patch); });
}

RepairUpdate Store::ChangeStatus(const std::string& id, const StatusChange& change) {
  return UpdateRepair(id, [&](Repair& r) { ApplyStatus(r, change, Now()); });
}

RepairUpdate Store::RecordPayment(const std::string& id, const PaymentChange& change) {
  return UpdateRepair(
      id, [&](Repair& r) { ApplyPayment(r, change, Now(), [&] { return freshId(); }); });
}

RepairUpdate Store::AddCost(const std::string& id, Cost cost) {
  return UpdateRepair(id, [&](Repair& r) { ApplyCost(r, std::move(cost), freshId(), Now()); });
}

RepairUpdate Store::MarkReadyMessageSent(const std::string& id) {
  return UpdateRepair(id, [&](Repair& r) { r.readyMessageAt = Now(); });
}

// The entry is kept, marked deleted, so the deletion can be queued for sync; fileRepair takes it
// off the list. An unknown id counts as done.
bool Store::DeleteRepair(const std::string& id) {
  std::unique_lock<std::mutex> lock(mu_);
  auto it = state_.repairs.find(id);
  if (it == state_.repairs.end()) return true;
  Repair changed = DecodeKept(it->second);
  changed.deleted = true;
  changed.updatedAt = Now();
  Change change;
  fileRepair(changed, &change);
  queueRepair(changed, change);
  return commit(lock, std::move(change));
}

std::vector<OutgoingChange> Store::PendingChanges() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<OutgoingChange> out;
  out.reserve(state_.outbox.size());
  // Data is read at call time: a setting item carries the current settings, a repair item its
  // current shown form; an item whose repair is not in the map has none.
  for (const auto& [key, item] : state_.outbox) {
    OutgoingChange change{item, nullptr, false};
    if (item.kind == "setting") {
      change.data = std::make_shared<const std::string>(SettingsJSON(state_.settings));
    } else if (auto it = state_.repairs.find(item.localId); it != state_.repairs.end()) {
      change.data = it->second.Shown();
      change.deleted = it->second.deleted;
    }
    out.push_back(std::move(change));
  }
  return out;
}

size_t Store::PendingCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return state_.outbox.size();
}

bool Store::AcknowledgeSync(const std::vector<OutboxAck>& acks, const std::string& cursor) {
  std::unique_lock<std::mutex> lock(mu_);
  Change change;
  for (const OutboxAck& ack : acks) {
    auto it = state_.outbox.find(ack.key);
    // Only a matching version removes an entry, so one queued again since it was sent stays
    // queued.
    if (it != state_.outbox.end() && it->second.version == ack.version) {
      change.outboxBefore.emplace_back(it->first, std::move(it->second));
      state_.outbox.erase(it);
    }
  }
  if (!cursor.empty() && cursor != state_.syncCursor) {
    replacing(&State::syncCursor, change);
    state_.syncCursor = cursor;
  }
  // Nothing removed and no new cursor: true without a write.
  if (change.outboxBefore.empty() && !change.replaced) return true;
  return commit(lock, std::move(change));
}

std::string Store::SyncCursor() const {
  std::lock_guard<std::mutex> lock(mu_);
  return state_.syncCursor;
}

std::string Store::secret(std::string State::*member) const {
  std::lock_guard<std::mutex> lock(mu_);
  return state_.*member;
}

bool Store::setSecret(std::string State::*member, const std::string& value) {
  std::unique_lock<std::mutex> lock(mu_);
  // An equal value is kept without a write.
  if (state_.*member == value) return true;
  Change change;
  replacing(member, change);
  state_.*member = value;
  return commit(lock, std::move(change));
}

std::string Store::AccountToken() const { return secret(&State::accountToken); }
bool Store::SetAccountToken(const std::string& token) {
  return setSecret(&State::accountToken, token);
}
std::string Store::BackupPassword() const { return secret(&State::backupPassword); }
bool Store::SetBackupPassword(const std::string& password) {
  return setSecret(&State::backupPassword, password);
}
std::string Store::BackupFolder() const { return secret(&State::backupFolder); }
bool Store::SetBackupFolder(const std::string& folder) {
  return setSecret(&State::backupFolder, folder);
}

std::string Store::WholeStateJSON() const {
  StateCapture captured;
  {
    std::lock_guard<std::mutex> lock(mu_);
    captured = CaptureState(state_);
  }
  return StateJSON(captured);
}

Store::RestoreResult Store::Restore(std::string_view stateJSON, RestoredSecrets secrets) {
  std::optional<State> restored = DecodeState(stateJSON);
  if (!restored) return RestoreResult::kNotAState;
  RaiseSeqPastReferences(*restored);
  std::unique_lock<std::mutex> lock(mu_);
  // The lock is held from here to the end: no change can be made between
  // the state captured below and the one put in its place.
  turnDone_.wait(lock, [&] { return !writing_ && !snapshotting_ && unwritten_.empty(); });
  // Unless the backup's secrets are taken, this installation's secret fields are copied over the
  // restored ones; kKeepThisTillsButTheAccount leaves the backup's account token in place.
  if (secrets != RestoredSecrets::kTakeTheBackups) {
    StateFieldSet kept = 0;
    for (size_t row = 0; row < kStateFieldCount; ++row) {
      if (kStateFields[row].secret()) kept |= StateFieldBit(row);
    }
    if (secrets == RestoredSecrets::kKeepThisTillsButTheAccount) {
      kept &= ~StateFieldBit(StateFieldIndex(&State::accountToken));
    }
    CopyWholeFields(*restored, state_, kept);
  }
  // Written as the store writes every state, so what is saved is what a
  // later backup of it gives.
  const std::string restoredJSON = StateJSON(CaptureState(*restored));
  // The persistence gets both the current and the restored state; on failure nothing in memory has
  // changed.
  if (persistence_ && !persistence_->Restore(StateJSON(CaptureState(state_)), restoredJSON)) {
    return RestoreResult::kNotSaved;
  }
  adopt(std::move(*restored));
  return RestoreResult::kRestored;
}

bool Store::HoldsUnreadableData() const {
  std::lock_guard<std::mutex> lock(mu_);
  return persistence_ && persistence_->HoldsUnreadableData();
}

bool Store::StartAnew() {
  std::unique_lock<std::mutex> lock(mu_);
  // Same wait as Restore, so no write races the file being set aside.
  turnDone_.wait(lock, [&] { return !writing_ && !snapshotting_ && unwritten_.empty(); });
  if (!persistence_ || !persistence_->HoldsUnreadableData() ||
      !persistence_->SetUnreadableDataAside()) {
    return false;
  }
  // Nothing was ever adopted: the state is the empty one the store began
  // with. The page's list is told to start again all the same.
  listVersion_.fetch_add(1);
  return true;
}

void Store::SetChangeListener(std::function<void(const CommittedChange&)> listener) {
  std::lock_guard<std::mutex> lock(mu_);
  changeListener_ = std::move(listener);
}

}  // namespace quorel
