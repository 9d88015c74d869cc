// The store's operations; see store.h.
#include "store/store.h"

#include "store/ids.h"
#include "store/json_writer.h"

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

Store::Store(std::unique_ptr<Persistence> persistence) : persistence_(std::move(persistence)) {
  std::lock_guard<std::mutex> lock(mu_);
  settings_ = DefaultSettings();
  std::optional<State> kept = persistence_ ? persistence_->Load() : std::nullopt;
  if (!kept) return;
  settings_ = std::move(kept->settings);
  seq_ = kept->seq;
  syncCursor_ = std::move(kept->syncCursor);
  for (auto& [id, repair] : kept->repairs) {
    // The map key is where the file kept the repair; it is its identity.
    repair.id = id;
    fileRepair(std::move(repair), nullptr);
  }
  for (auto& [key, item] : kept->outbox) {
    item.version = ++outboxVersion_;
    outbox_.emplace(key, std::move(item));
  }
}

void Store::fileRepair(Repair record, Undo* undo) {
  auto [it, inserted] = repairs_.try_emplace(record.id);
  StoredRepair& stored = it->second;
  if (!inserted && !stored.record.deleted) {
    byCreation_.erase(creationKey(stored.record));
  }
  if (undo) {
    undo->repairID = record.id;
    if (!inserted) undo->repairBefore = std::move(stored);
  }
  stored.record = std::move(record);
  stored.json = std::make_shared<const std::string>(RepairJSON(stored.record));
  if (!stored.record.deleted) byCreation_.insert(creationKey(stored.record));
}

Store::CreationKey Store::creationKey(const Repair& r) {
  // The digits after the reference's last "-"; 0 when there are none.
  int64_t number = 0;
  size_t dash = r.reference.rfind('-');
  std::string_view digits =
      dash == std::string::npos ? "" : std::string_view(r.reference).substr(dash + 1);
  if (!digits.empty() && digits.size() <= 18 &&
      digits.find_first_not_of("0123456789") == std::string_view::npos) {
    number = std::stoll(std::string(digits));
  }
  return CreationKey{r.createdAt, number, r.id};
}

void Store::queue(OutboxItem item, Undo& undo) {
  item.version = ++outboxVersion_;
  std::string key = item.Key();
  auto [it, inserted] = outbox_.try_emplace(key);
  undo.outboxBefore.emplace_back(key, inserted ? std::nullopt : std::optional(it->second));
  it->second = std::move(item);
}

void Store::queueRepair(const StoredRepair& stored, Undo& undo) {
  OutboxItem item;
  item.kind = "repair";
  item.localId = stored.record.id;
  item.data = stored.json;
  item.deleted = stored.record.deleted;
  queue(std::move(item), undo);
}

void Store::queueSetting(Undo& undo) {
  OutboxItem item;
  item.kind = "setting";
  item.localId = "main";
  item.data = std::make_shared<const std::string>(SettingsJSON(settings_));
  queue(std::move(item), undo);
}

bool Store::commit(Undo& undo) {
  if (save()) return true;
  rollBack(undo);
  return false;
}

void Store::rollBack(Undo& undo) {
  // Latest first, so a key touched twice ends as it was before the first.
  for (auto it = undo.outboxBefore.rbegin(); it != undo.outboxBefore.rend(); ++it) {
    auto& [key, before] = *it;
    if (before) {
      outbox_[key] = std::move(*before);
    } else {
      outbox_.erase(key);
    }
  }
  if (undo.repairID) {
    auto it = repairs_.find(*undo.repairID);
    if (it != repairs_.end()) {
      if (!it->second.record.deleted) byCreation_.erase(creationKey(it->second.record));
      if (undo.repairBefore) {
        it->second = std::move(*undo.repairBefore);
        if (!it->second.record.deleted) byCreation_.insert(creationKey(it->second.record));
      } else {
        repairs_.erase(it);
      }
    }
  }
  if (undo.settings) settings_ = std::move(*undo.settings);
  if (undo.seq) seq_ = *undo.seq;
  if (undo.syncCursor) syncCursor_ = std::move(*undo.syncCursor);
}

bool Store::save() {
  if (!persistence_) return true;
  std::string& out = saveBuffer_;
  out.clear();
  out.append("{\"settings\":");
  AppendSettings(out, settings_);
  out.append(",\"repairs\":{");
  bool first = true;
  for (const auto& [id, stored] : repairs_) {
    if (!first) out.push_back(',');
    first = false;
    AppendJSONString(out, id);
    out.push_back(':');
    out.append(*stored.json);
  }
  out.append("},\"seq\":");
  AppendJSONInt(out, seq_);
  out.append(",\"outbox\":{");
  first = true;
  for (const auto& [key, item] : outbox_) {
    if (!first) out.push_back(',');
    first = false;
    AppendJSONString(out, key);
    out.push_back(':');
    AppendOutboxItem(out, item);
  }
  out.append("},\"syncCursor\":");
  AppendJSONString(out, syncCursor_);
  out.push_back('}');
  return persistence_->Save(out);
}

Settings Store::GetSettings() const {
  std::lock_guard<std::mutex> lock(mu_);
  return settings_;
}

std::optional<Settings> Store::SaveSettings(const Settings& incoming) {
  std::lock_guard<std::mutex> lock(mu_);
  Undo undo;
  undo.settings = settings_;
  std::string keptName = settings_.storeName;
  settings_ = incoming;
  if (!keptName.empty()) settings_.storeName = std::move(keptName);
  if (settings_.refPrefix.empty()) settings_.refPrefix = "TR";
  queueSetting(undo);
  if (!commit(undo)) return std::nullopt;
  return settings_;
}

std::vector<Repair> Store::ListRepairs() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<Repair> out;
  out.reserve(byCreation_.size());
  for (auto it = byCreation_.rbegin(); it != byCreation_.rend(); ++it) {
    out.push_back(repairs_.at(it->id).record);
  }
  return out;
}

std::string Store::ListRepairsJSON() const {
  std::lock_guard<std::mutex> lock(mu_);
  size_t size = 2;
  for (const CreationKey& key : byCreation_) size += repairs_.at(key.id).json->size() + 1;
  std::string out;
  out.reserve(size);
  out.push_back('[');
  for (auto it = byCreation_.rbegin(); it != byCreation_.rend(); ++it) {
    if (out.size() > 1) out.push_back(',');
    out.append(*repairs_.at(it->id).json);
  }
  out.push_back(']');
  return out;
}

std::optional<Repair> Store::GetRepair(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = repairs_.find(id);
  if (it == repairs_.end()) return std::nullopt;
  return it->second.record;
}

std::shared_ptr<const std::string> Store::GetRepairJSON(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = repairs_.find(id);
  if (it == repairs_.end()) return nullptr;
  return it->second.json;
}

std::optional<Repair> Store::CreateRepair(Repair r) {
  std::lock_guard<std::mutex> lock(mu_);
  Undo undo;
  undo.seq = seq_;
  ++seq_;
  if (settings_.refPrefix.empty()) {
    undo.settings = settings_;
    settings_.refPrefix = "TR";
  }
  r.id = newID();
  r.reference = settings_.refPrefix + "-" + pad4(seq_ + 1000);
  if (r.status.empty()) r.status = "DEPOSITED";
  std::string now = nowISO();
  r.createdAt = now;
  r.statusChangedAt = now;
  r.updatedAt = now;
  if (!r.costs) r.costs.emplace();
  if (!r.payments) r.payments.emplace();
  finance(r);
  std::string id = r.id;
  fileRepair(std::move(r), &undo);
  queueRepair(repairs_.at(id), undo);
  if (!commit(undo)) return std::nullopt;
  return repairs_.at(id).record;
}

RepairUpdate Store::UpdateRepair(const std::string& id,
                                 const std::function<void(Repair&)>& mutation) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = repairs_.find(id);
  if (it == repairs_.end()) return RepairUpdate{};
  Repair changed = it->second.record;
  mutation(changed);
  changed.id = id;  // the record's identity is where it is filed
  finance(changed);
  changed.updatedAt = nowISO();
  Undo undo;
  fileRepair(std::move(changed), &undo);
  queueRepair(it->second, undo);
  if (!commit(undo)) return RepairUpdate{false, std::nullopt};
  return RepairUpdate{true, it->second.record};
}

bool Store::DeleteRepair(const std::string& id) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = repairs_.find(id);
  if (it == repairs_.end()) return true;
  Repair changed = it->second.record;
  changed.deleted = true;
  changed.updatedAt = nowISO();
  Undo undo;
  fileRepair(std::move(changed), &undo);
  queueRepair(it->second, undo);
  return commit(undo);
}

std::vector<OutboxItem> Store::PendingChanges() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<OutboxItem> out;
  out.reserve(outbox_.size());
  for (const auto& [key, item] : outbox_) out.push_back(item);
  return out;
}

size_t Store::PendingCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return outbox_.size();
}

bool Store::ClearOutbox(const std::vector<OutboxAck>& acks) {
  std::lock_guard<std::mutex> lock(mu_);
  Undo undo;
  for (const OutboxAck& ack : acks) {
    auto it = outbox_.find(ack.key);
    if (it != outbox_.end() && it->second.version == ack.version) {
      undo.outboxBefore.emplace_back(it->first, std::move(it->second));
      outbox_.erase(it);
    }
  }
  return commit(undo);
}

std::string Store::SyncCursor() const {
  std::lock_guard<std::mutex> lock(mu_);
  return syncCursor_;
}

bool Store::SetSyncCursor(const std::string& cursor) {
  std::lock_guard<std::mutex> lock(mu_);
  Undo undo;
  undo.syncCursor = syncCursor_;
  syncCursor_ = cursor;
  return commit(undo);
}

}  // namespace quorel
