// The store's operations; see store.h.
#include "store/store.h"

#include <algorithm>
#include <set>
#include <tuple>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "store/ids.h"
#include "store/json_writer.h"
#include "store/overview.h"
#include "store/repair_changes.h"
#include "store/state_decoder.h"

namespace quorel {

void finance(Repair& repair) {
  int64_t sum = 0;
  if (repair.payments) {
    for (const Payment& p : *repair.payments) {
      // Sums beyond the 64-bit range stop at its edge instead of wrapping.
      if (__builtin_add_overflow(sum, p.amount, &sum)) {
        sum = p.amount > 0 ? INT64_MAX : INT64_MIN;
      }
    }
  }
  repair.amountPaid = sum;
}

Store::Store(std::unique_ptr<Persistence> persistence, StoreSources sources)
    : persistence_(std::move(persistence)), sources_(std::move(sources)) {
  std::lock_guard<std::mutex> lock(mu_);
  settings_ = DefaultSettings();
  std::optional<State> kept = persistence_ ? persistence_->Load() : std::nullopt;
  if (kept) adopt(std::move(*kept));
  maybeStartSnapshot();
}

void Store::adopt(State&& state) {
  settings_ = std::move(state.settings);
  seq_ = state.seq;
  syncCursor_ = std::move(state.syncCursor);
  backupPassword_ = std::move(state.backupPassword);
  backupFolder_ = std::move(state.backupFolder);
  accountToken_ = std::move(state.accountToken);
  byCreation_.clear();
  repairs_ = std::move(state.repairs);
  byCreation_.reserve(repairs_.size());
  for (const RepairEntry& entry : repairs_) {
    if (!entry.second.deleted) byCreation_.push_back(&entry);
  }
  std::sort(byCreation_.begin(), byCreation_.end(), OldestFirst());
  // Loading left the decoded file's memory free but held by the allocator.
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
  // Fresh versions: an acknowledgement of entries sent before cannot match.
  outbox_.clear();
  for (auto& [key, item] : state.outbox) {
    item.version = ++outboxVersion_;
    outbox_.emplace(key, std::move(item));
  }
  listVersion_.fetch_add(1);
}

Store::~Store() { FinishSnapshots(); }

void Store::FinishSnapshots() {
  std::thread running;
  {
    std::lock_guard<std::mutex> lock(mu_);
    noMoreSnapshots_ = true;
    running = std::move(snapshotThread_);
  }
  if (running.joinable()) running.join();
}

std::string Store::now() const { return sources_.now ? sources_.now() : nowISO(); }

std::string Store::freshId() const { return sources_.newId ? sources_.newId() : newID(); }

namespace {

int64_t ReferenceNumber(const std::string& reference) {
  size_t dash = reference.rfind('-');
  std::string_view digits =
      dash == std::string::npos ? "" : std::string_view(reference).substr(dash + 1);
  if (digits.empty() || digits.size() > 18 ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return 0;
  }
  return std::stoll(std::string(digits));
}

}  // namespace

KeptRepair KeepRepair(const Repair& repair, std::string& scratch) {
  scratch.clear();
  AppendRepair(scratch, repair);
  // A copy is allocated at its length; the scratch buffer keeps its room.
  KeptRepair kept{std::make_shared<const std::string>(scratch), nullptr, repair.createdAt,
                  ReferenceNumber(repair.reference), repair.deleted};
  if (!repair.passcode.empty()) {
    Repair shown = repair;
    shown.passcode.clear();
    kept.shownJSON = std::make_shared<const std::string>(RepairJSON(shown));
  }
  return kept;
}

KeptRepair KeepRepair(const Repair& repair) {
  std::string scratch;
  scratch.reserve(1024);
  return KeepRepair(repair, scratch);
}

Repair DecodeKept(const KeptRepair& kept) {
  // The kept text is the writer's own: it always decodes.
  return DecodeRepair(*kept.json).value_or(Repair());
}

bool Store::OldestFirst::operator()(const RepairEntry* a, const RepairEntry* b) const {
  return std::tie(a->second.createdAt, a->second.number, a->first) <
         std::tie(b->second.createdAt, b->second.number, b->first);
}

void Store::unlist(const RepairEntry& entry) {
  auto at = std::lower_bound(byCreation_.begin(), byCreation_.end(), &entry, OldestFirst());
  if (at != byCreation_.end() && *at == &entry) byCreation_.erase(at);
}

void Store::list(const RepairEntry& entry) {
  byCreation_.insert(
      std::upper_bound(byCreation_.begin(), byCreation_.end(), &entry, OldestFirst()), &entry);
}

void Store::replaceKept(RepairEntry& entry, KeptRepair kept) {
  KeptRepair& now = entry.second;
  const bool samePlace = std::tie(now.createdAt, now.number, now.deleted) ==
                         std::tie(kept.createdAt, kept.number, kept.deleted);
  if (samePlace) {
    now = std::move(kept);
    return;
  }
  if (!now.deleted) unlist(entry);
  now = std::move(kept);
  if (!now.deleted) list(entry);
}

void Store::fileRepair(const Repair& record, Change* change) {
  auto [it, inserted] = repairs_.try_emplace(record.id);
  if (change) {
    change->repairID = record.id;
    if (!inserted) change->repairBefore = it->second;
  }
  KeptRepair kept = KeepRepair(record);
  if (inserted) {
    it->second = std::move(kept);
    if (!it->second.deleted) list(*it);
  } else {
    replaceKept(*it, std::move(kept));
  }
  listVersion_.fetch_add(1);
}

void Store::queue(OutboxItem item, Change& change) {
  item.version = ++outboxVersion_;
  std::string key = item.Key();
  auto [it, inserted] = outbox_.try_emplace(key);
  change.outboxBefore.emplace_back(key, inserted ? std::nullopt : std::optional(it->second));
  it->second = std::move(item);
}

void Store::queueRepair(const Repair& record, Change& change) {
  queue(OutboxItem{"repair", record.id, 0}, change);
}

void Store::queueSetting(Change& change) { queue(OutboxItem{"setting", "main", 0}, change); }

std::string Store::recordOf(const Change& change) const {
  std::string out = "{";
  auto key = [&](const char* name) {
    if (out.size() > 1) out.push_back(',');
    AppendJSONString(out, name);
    out.push_back(':');
  };
  if (change.settings) {
    key("settings");
    AppendSettings(out, settings_);
  }
  if (change.repairID) {
    key("repairs");
    out.push_back('{');
    AppendJSONString(out, *change.repairID);
    out.push_back(':');
    out.append(*repairs_.at(*change.repairID).json);
    out.push_back('}');
  }
  if (change.seq) {
    key("seq");
    AppendJSONInt(out, seq_);
  }
  if (!change.outboxBefore.empty()) {
    key("outbox");
    out.push_back('{');
    std::set<std::string_view> written;
    for (const auto& [outboxKey, before] : change.outboxBefore) {
      if (!written.insert(outboxKey).second) continue;
      if (written.size() > 1) out.push_back(',');
      AppendJSONString(out, outboxKey);
      out.push_back(':');
      auto it = outbox_.find(outboxKey);
      if (it == outbox_.end()) {
        out.append("null");
      } else {
        AppendOutboxItem(out, it->second);
      }
    }
    out.push_back('}');
  }
  if (change.syncCursor) {
    key("syncCursor");
    AppendJSONString(out, syncCursor_);
  }
  // A secret's record holds its new value also when it is empty: that is
  // how a removal is kept.
  if (change.backupPassword) {
    key("backupPassword");
    AppendJSONString(out, backupPassword_);
  }
  if (change.backupFolder) {
    key("backupFolder");
    AppendJSONString(out, backupFolder_);
  }
  if (change.accountToken) {
    key("accountToken");
    AppendJSONString(out, accountToken_);
  }
  out.push_back('}');
  return out;
}

void Store::rollBack(Change& change) {
  // Latest first, so a key touched twice ends as it was before the first.
  for (auto it = change.outboxBefore.rbegin(); it != change.outboxBefore.rend(); ++it) {
    auto& [key, before] = *it;
    if (before) {
      outbox_[key] = std::move(*before);
    } else {
      outbox_.erase(key);
    }
  }
  if (change.repairID) {
    listVersion_.fetch_add(1);
    auto it = repairs_.find(*change.repairID);
    if (it != repairs_.end()) {
      if (change.repairBefore) {
        replaceKept(*it, std::move(*change.repairBefore));
      } else {
        if (!it->second.deleted) unlist(*it);
        repairs_.erase(it);
      }
    }
  }
  if (change.settings) settings_ = std::move(*change.settings);
  if (change.seq) seq_ = *change.seq;
  if (change.syncCursor) syncCursor_ = std::move(*change.syncCursor);
  if (change.backupPassword) backupPassword_ = std::move(*change.backupPassword);
  if (change.backupFolder) backupFolder_ = std::move(*change.backupFolder);
  if (change.accountToken) accountToken_ = std::move(*change.accountToken);
}

bool Store::commit(std::unique_lock<std::mutex>& lock, Change change) {
  if (!persistence_) {
    tellKept();
    return true;
  }
  auto outcome = std::make_shared<Outcome>();
  const uint64_t ticket = ++lastTicket_;
  std::string record = recordOf(change);
  unwritten_.push_back(Unwritten{ticket, std::move(change), std::move(record), outcome});
  while (!outcome->settled) {
    if (!writing_) {
      writeBatch(lock);
    } else {
      outcome->turn.wait(lock);
    }
  }
  if (outcome->kept) tellKept();
  return outcome->kept;
}

void Store::tellKept() const {
  if (!changeListener_) return;
  KeptChange kept;
  kept.backupPasswordSet = !backupPassword_.empty();
  if (kept.backupPasswordSet) kept.now = now();
  changeListener_(kept);
}

void Store::writeBatch(std::unique_lock<std::mutex>& lock) {
  writing_ = true;
  std::vector<Unwritten> batch = std::move(unwritten_);
  unwritten_.clear();
  std::vector<std::string> records;
  records.reserve(batch.size());
  for (Unwritten& u : batch) records.push_back(std::move(u.record));
  lock.unlock();
  const bool kept = persistence_->Append(records);
  lock.lock();
  std::vector<std::shared_ptr<Outcome>> settled;
  settled.reserve(batch.size() + (kept ? 0 : unwritten_.size()));
  if (kept) {
    for (Unwritten& u : batch) settled.push_back(u.outcome);
  } else {
    // The changes made since the batch may build on it: they go too,
    // newest first.
    for (auto it = unwritten_.rbegin(); it != unwritten_.rend(); ++it) {
      rollBack(it->change);
      settled.push_back(it->outcome);
    }
    for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
      rollBack(it->change);
      settled.push_back(it->outcome);
    }
    unwritten_.clear();
    snapshotSpoiled_ = true;
  }
  for (const auto& outcome : settled) {
    outcome->settled = true;
    outcome->kept = kept;
  }
  writing_ = false;
  if (kept) maybeStartSnapshot();
  passTurn(settled);
}

void Store::passTurn(const std::vector<std::shared_ptr<Outcome>>& settled) {
  for (const auto& outcome : settled) outcome->turn.notify_one();
  if (!writing_ && !unwritten_.empty()) unwritten_.front().outcome->turn.notify_one();
  turnDone_.notify_all();
}

Store::Capture Store::capture() const {
  Capture c;
  c.settings = settings_;
  c.repairs.reserve(repairs_.size());
  for (const auto& [id, stored] : repairs_) c.repairs.emplace_back(id, stored.json);
  c.seq = seq_;
  c.outbox.assign(outbox_.begin(), outbox_.end());
  c.syncCursor = syncCursor_;
  c.backupPassword = backupPassword_;
  c.backupFolder = backupFolder_;
  c.accountToken = accountToken_;
  return c;
}

Store::Capture Store::CaptureOf(const State& state) {
  Capture c;
  c.settings = state.settings;
  c.repairs.reserve(state.repairs.size());
  for (const auto& [id, stored] : state.repairs) c.repairs.emplace_back(id, stored.json);
  c.seq = state.seq;
  c.outbox.assign(state.outbox.begin(), state.outbox.end());
  c.syncCursor = state.syncCursor;
  c.backupPassword = state.backupPassword;
  c.backupFolder = state.backupFolder;
  c.accountToken = state.accountToken;
  return c;
}

void Store::maybeStartSnapshot() {
  if (!persistence_ || noMoreSnapshots_ || snapshotting_ || writing_ ||
      !persistence_->WantsSnapshot()) {
    return;
  }
  if (snapshotThread_.joinable()) snapshotThread_.join();
  snapshotting_ = true;
  snapshotSpoiled_ = false;
  // Between two journal writes: the changes appended from now on are kept
  // apart from those the snapshot holds (the unwritten ones, whose records
  // go to the new part, are in both: applying a record again changes
  // nothing).
  persistence_->BeginSnapshot();
  snapshotThread_ = std::thread(&Store::writeSnapshot, this, capture(), lastTicket_);
}

void Store::writeSnapshot(Capture captured, uint64_t ticket) {
  const bool written = persistence_->WriteSnapshot(StateJSON(captured));
  captured = Capture{};
  std::unique_lock<std::mutex> lock(mu_);
  // Every change the snapshot holds must be settled first: one taken back
  // since the capture spoils it.
  turnDone_.wait(lock, [&] {
    return !writing_ && (unwritten_.empty() || unwritten_.front().ticket > ticket);
  });
  writing_ = true;
  const bool keep = written && !snapshotSpoiled_;
  lock.unlock();
  persistence_->InstallSnapshot(keep);
  lock.lock();
  writing_ = false;
  snapshotting_ = false;
  passTurn({});
}

std::string Store::StateJSON(const Capture& c) {
  // Sized whole beforehand: growing a text of megabytes would copy it again.
  size_t size = 256 + c.syncCursor.size() + c.backupPassword.size() + c.backupFolder.size() +
                c.accountToken.size();
  for (const auto& [id, json] : c.repairs) size += id.size() + json->size() + 4;
  for (const auto& [key, item] : c.outbox) {
    size += key.size() + item.kind.size() + item.localId.size() + 32;
  }
  std::string out;
  out.reserve(size);
  out.append("{\"settings\":");
  AppendSettings(out, c.settings);
  out.append(",\"repairs\":{");
  bool first = true;
  for (const auto& [id, json] : c.repairs) {
    if (!first) out.push_back(',');
    first = false;
    AppendJSONString(out, id);
    out.push_back(':');
    out.append(*json);
  }
  out.append("},\"seq\":");
  AppendJSONInt(out, c.seq);
  out.append(",\"outbox\":{");
  first = true;
  for (const auto& [key, item] : c.outbox) {
    if (!first) out.push_back(',');
    first = false;
    AppendJSONString(out, key);
    out.push_back(':');
    AppendOutboxItem(out, item);
  }
  out.append("},\"syncCursor\":");
  AppendJSONString(out, c.syncCursor);
  for (const auto& [name, secret] :
       {std::pair<const char*, const std::string*>{"backupPassword", &c.backupPassword},
        {"backupFolder", &c.backupFolder},
        {"accountToken", &c.accountToken}}) {
    if (secret->empty()) continue;
    out.push_back(',');
    AppendJSONString(out, name);
    out.push_back(':');
    AppendJSONString(out, *secret);
  }
  out.push_back('}');
  return out;
}

Settings Store::GetSettings() const {
  std::lock_guard<std::mutex> lock(mu_);
  return settings_;
}

std::optional<Settings> Store::SaveSettings(const Settings& incoming) {
  std::unique_lock<std::mutex> lock(mu_);
  Change change;
  change.settings = settings_;
  std::string keptName = settings_.storeName;
  settings_ = incoming;
  if (!keptName.empty()) settings_.storeName = std::move(keptName);
  if (settings_.refPrefix.empty()) settings_.refPrefix = "TR";
  queueSetting(change);
  Settings saved = settings_;
  if (!commit(lock, std::move(change))) return std::nullopt;
  return saved;
}

std::vector<Repair> Store::ListRepairs() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<Repair> out;
  out.reserve(byCreation_.size());
  for (auto it = byCreation_.rbegin(); it != byCreation_.rend(); ++it) {
    out.push_back(DecodeKept((*it)->second));
  }
  return out;
}

std::string Store::ListRepairsJSON() const {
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
  auto it = repairs_.find(id);
  if (it == repairs_.end()) return std::nullopt;
  return DecodeKept(it->second);
}

std::shared_ptr<const std::string> Store::GetRepairJSON(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = repairs_.find(id);
  if (it == repairs_.end()) return nullptr;
  return it->second.Shown();
}

std::optional<std::string> Store::GetPasscode(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = repairs_.find(id);
  if (it == repairs_.end()) return std::nullopt;
  if (!it->second.shownJSON) return std::string();
  return DecodeKept(it->second).passcode;
}

std::optional<Repair> Store::CreateRepair(Repair r) {
  std::unique_lock<std::mutex> lock(mu_);
  Change change;
  change.seq = seq_;
  ++seq_;
  if (settings_.refPrefix.empty()) {
    change.settings = settings_;
    settings_.refPrefix = "TR";
  }
  r.id = freshId();
  r.reference = settings_.refPrefix + "-" + pad4(seq_ + 1000);
  if (r.status.empty()) r.status = "DEPOSITED";
  std::string stamp = now();
  r.createdAt = stamp;
  r.statusChangedAt = stamp;
  r.updatedAt = stamp;
  if (!r.costs) r.costs.emplace();
  if (!r.payments) r.payments.emplace();
  finance(r);
  fileRepair(r, &change);
  queueRepair(r, change);
  if (!commit(lock, std::move(change))) return std::nullopt;
  return r;
}

RepairUpdate Store::UpdateRepair(const std::string& id,
                                 const std::function<void(Repair&)>& mutation) {
  std::unique_lock<std::mutex> lock(mu_);
  auto it = repairs_.find(id);
  if (it == repairs_.end()) return RepairUpdate{};
  Repair changed = DecodeKept(it->second);
  mutation(changed);
  changed.id = id;  // the record's identity is where it is filed
  finance(changed);
  changed.updatedAt = now();
  Change change;
  fileRepair(changed, &change);
  std::shared_ptr<const std::string> json = it->second.Shown();
  queueRepair(changed, change);
  if (!commit(lock, std::move(change))) return RepairUpdate{false, std::nullopt, nullptr};
  return RepairUpdate{true, std::move(changed), std::move(json)};
}

RepairUpdate Store::PatchRepair(const std::string& id, const JSON& patch) {
  return UpdateRepair(id, [&](Repair& r) { applyPatch(r, patch); });
}

RepairUpdate Store::ChangeStatus(const std::string& id, const StatusChange& change) {
  return UpdateRepair(id, [&](Repair& r) { applyStatus(r, change, now()); });
}

RepairUpdate Store::RecordPayment(const std::string& id, const PaymentChange& change) {
  return UpdateRepair(
      id, [&](Repair& r) { applyPayment(r, change, now(), [&] { return freshId(); }); });
}

RepairUpdate Store::AddCost(const std::string& id, Cost cost) {
  return UpdateRepair(id, [&](Repair& r) { applyCost(r, std::move(cost), freshId()); });
}

RepairUpdate Store::MarkReadyMessageSent(const std::string& id) {
  return UpdateRepair(id, [&](Repair& r) { r.readyMessageAt = now(); });
}

bool Store::DeleteRepair(const std::string& id) {
  std::unique_lock<std::mutex> lock(mu_);
  auto it = repairs_.find(id);
  if (it == repairs_.end()) return true;
  Repair changed = DecodeKept(it->second);
  changed.deleted = true;
  changed.updatedAt = now();
  Change change;
  fileRepair(changed, &change);
  queueRepair(changed, change);
  return commit(lock, std::move(change));
}

std::vector<OutgoingChange> Store::PendingChanges() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<OutgoingChange> out;
  out.reserve(outbox_.size());
  for (const auto& [key, item] : outbox_) {
    OutgoingChange change{item, nullptr, false};
    if (item.kind == "setting") {
      change.data = std::make_shared<const std::string>(SettingsJSON(settings_));
    } else if (auto it = repairs_.find(item.localId); it != repairs_.end()) {
      change.data = it->second.Shown();
      change.deleted = it->second.deleted;
    }
    out.push_back(std::move(change));
  }
  return out;
}

size_t Store::PendingCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return outbox_.size();
}

bool Store::AcknowledgeSync(const std::vector<OutboxAck>& acks, const std::string& cursor) {
  std::unique_lock<std::mutex> lock(mu_);
  Change change;
  for (const OutboxAck& ack : acks) {
    auto it = outbox_.find(ack.key);
    if (it != outbox_.end() && it->second.version == ack.version) {
      change.outboxBefore.emplace_back(it->first, std::move(it->second));
      outbox_.erase(it);
    }
  }
  if (!cursor.empty() && cursor != syncCursor_) {
    change.syncCursor = syncCursor_;
    syncCursor_ = cursor;
  }
  if (change.outboxBefore.empty() && !change.syncCursor) return true;
  return commit(lock, std::move(change));
}

std::string Store::SyncCursor() const {
  std::lock_guard<std::mutex> lock(mu_);
  return syncCursor_;
}

bool Store::keepSecret(std::string Store::*field, std::optional<std::string> Change::*slot,
                       const std::string& value) {
  std::unique_lock<std::mutex> lock(mu_);
  if (this->*field == value) return true;
  Change change;
  change.*slot = std::exchange(this->*field, value);
  return commit(lock, std::move(change));
}

std::string Store::AccountToken() const {
  std::lock_guard<std::mutex> lock(mu_);
  return accountToken_;
}

bool Store::SetAccountToken(const std::string& token) {
  return keepSecret(&Store::accountToken_, &Change::accountToken, token);
}

std::string Store::BackupPassword() const {
  std::lock_guard<std::mutex> lock(mu_);
  return backupPassword_;
}

bool Store::SetBackupPassword(const std::string& password) {
  return keepSecret(&Store::backupPassword_, &Change::backupPassword, password);
}

std::string Store::BackupFolder() const {
  std::lock_guard<std::mutex> lock(mu_);
  return backupFolder_;
}

bool Store::SetBackupFolder(const std::string& folder) {
  return keepSecret(&Store::backupFolder_, &Change::backupFolder, folder);
}

std::string Store::KeptStateJSON() const {
  Capture captured;
  {
    std::lock_guard<std::mutex> lock(mu_);
    captured = capture();
  }
  return StateJSON(captured);
}

Store::RestoreResult Store::Restore(std::string_view stateJSON) {
  std::optional<State> restored = DecodeState(stateJSON);
  if (!restored) return RestoreResult::kNotAState;
  // Written as the store writes every state, so what is saved is what a
  // later backup of it gives.
  const std::string restoredJSON = StateJSON(CaptureOf(*restored));
  std::unique_lock<std::mutex> lock(mu_);
  // The lock is held from here to the end: no change can be made between
  // the state captured below and the one put in its place.
  turnDone_.wait(lock, [&] { return !writing_ && !snapshotting_ && unwritten_.empty(); });
  if (persistence_ && !persistence_->Restore(StateJSON(capture()), restoredJSON)) {
    return RestoreResult::kNotSaved;
  }
  adopt(std::move(*restored));
  return RestoreResult::kRestored;
}

void Store::SetChangeListener(std::function<void(const KeptChange&)> listener) {
  std::lock_guard<std::mutex> lock(mu_);
  changeListener_ = std::move(listener);
}

}  // namespace quorel
