// The API's route table and the single-repair endpoints; see api.h.
#include "server/api.h"

#include <span>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "model/vocabulary.h"

namespace quorel {
namespace {

ApiAnswer NotFound() { return ApiAnswer{404, std::string(kNotFoundJSON), false}; }

// A change the state file could not keep: the store did not take it, and
// there is nothing new for a sync run to send.
ApiAnswer NotSaved() { return ApiAnswer{503, std::string(kNotSavedJSON), false}; }

// A body the till will not take: 400 with the reason as the error.
ApiAnswer Refused(std::string_view code) {
  std::string json = "{\"error\":";
  AppendJSONString(json, code);
  json.push_back('}');
  return ApiAnswer{400, std::move(json), false};
}

ApiAnswer Ok(std::string json, bool startsSync = false) {
  return ApiAnswer{200, std::move(json), startsSync};
}

// The answer to a change of one repair: the repair as saved, or null for
// an unknown id.
ApiAnswer Updated(const RepairUpdate& update) {
  if (!update.saved) return NotSaved();
  return Ok(update.json ? *update.json : std::string("null"), true);
}

// The page's sync indicator: every key always present, in this order. The
// token is not in the status, so it cannot reach the answer.
std::string SyncStatusJSON(const Store& store, const SyncStatus& status) {
  SyncReport report = status.Report();
  std::string json = "{\"configured\":";
  AppendJSONBool(json, report.configured);
  json.append(",\"pending\":");
  AppendJSONInt(json, static_cast<int64_t>(store.PendingCount()));
  json.append(",\"lastSuccess\":");
  AppendJSONString(json, report.lastSuccess);
  json.append(",\"lastError\":");
  AppendJSONString(json, report.lastError);
  json.push_back('}');
  return json;
}

void AppendStatusList(std::string& out, std::span<const std::string_view> statuses) {
  out.push_back('[');
  for (std::string_view status : statuses) {
    if (out.back() != '[') out.push_back(',');
    AppendJSONString(out, status);
  }
  out.push_back(']');
}

// What the page starts from: the settings, and the vocabulary the till
// owns (statuses, board columns, next steps, defaults, the password rule).
std::string StatusJSON(const Store& store) {
  std::string json = "{\"settings\":";
  AppendSettings(json, store.GetSettings());
  json.append(",\"statuses\":");
  AppendStatusList(json, kStatuses);
  json.append(",\"boardStatuses\":");
  AppendStatusList(json, kBoardStatuses);
  json.append(",\"nextStatus\":{");
  for (const StatusStep& step : kNextStatuses) {
    if (json.back() != '{') json.push_back(',');
    AppendJSONString(json, step.from);
    json.push_back(':');
    AppendJSONString(json, step.to);
  }
  json.append("},\"defaultSettings\":");
  AppendSettings(json, DefaultSettings());
  json.append(",\"backupPasswordMinLength\":");
  AppendJSONInt(json, static_cast<int64_t>(kBackupPasswordMinLength));
  json.push_back('}');
  return json;
}

}  // namespace

ApiAnswer RouteApi(Store& store, const SyncStatus& syncStatus, std::string_view method,
                   std::string_view rest, std::string_view body) {
  constexpr std::string_view kRepairsPrefix = "repairs/";
  if (rest == "status") return Ok(StatusJSON(store));
  if (rest == "repairs") {
    if (method == "GET") return Ok(store.ListRepairsJSON());
    if (method == "POST") {
      std::optional<Repair> created = store.CreateRepair(ReadRepairBody(body));
      if (!created) return NotSaved();
      // The answer shows the repair as every other answer does: without
      // the device's passcode.
      created->passcode.clear();
      return Ok(RepairJSON(*created), true);
    }
    return NotFound();
  }
  if (rest == "settings") {
    if (method == "GET") return Ok(SettingsJSON(store.GetSettings()));
    if (method == "POST") {
      std::optional<Settings> saved = store.SaveSettings(ReadSettingsBody(body));
      return saved ? Ok(SettingsJSON(*saved), true) : NotSaved();
    }
    return NotFound();
  }
  if (rest == "sync") {
    if (method == "GET") return Ok(SyncStatusJSON(store, syncStatus));
    return NotFound();
  }
  if (rest.substr(0, kRepairsPrefix.size()) == kRepairsPrefix) {
    return repairByID(store, method, rest.substr(kRepairsPrefix.size()), body);
  }
  return NotFound();
}

ApiAnswer repairByID(Store& store, std::string_view method, std::string_view rest,
                     std::string_view body) {
  size_t slash = rest.find('/');
  std::string id(rest.substr(0, slash));
  std::string_view action = slash == std::string_view::npos ? "" : rest.substr(slash + 1);

  if (action.empty()) {
    if (method == "GET") {
      std::shared_ptr<const std::string> json = store.GetRepairJSON(id);
      return json ? Ok(*json) : NotFound();
    }
    if (method == "PATCH") {
      return Updated(store.PatchRepair(id, ReadPatchBody(body)));
    }
    if (method == "DELETE") {
      return store.DeleteRepair(id) ? Ok("{\"ok\":true}", true) : NotSaved();
    }
    return NotFound();
  }
  if (action == "passcode") {
    if (method != "GET") return NotFound();
    std::optional<std::string> passcode = store.GetPasscode(id);
    if (!passcode) return NotFound();
    std::string json = "{\"passcode\":";
    AppendJSONString(json, *passcode);
    json.push_back('}');
    return Ok(std::move(json));
  }
  if (method != "POST") return NotFound();
  if (action == "status") return Updated(store.ChangeStatus(id, ReadStatusBody(body)));
  if (action == "payment") {
    PaymentReading payment = ReadPaymentBody(body);
    if (!payment.refusal.empty()) return Refused(payment.refusal);
    return Updated(store.RecordPayment(id, payment.change));
  }
  if (action == "cost") return Updated(store.AddCost(id, ReadCostBody(body)));
  if (action == "ready-message") return Updated(store.MarkReadyMessageSent(id));
  return NotFound();
}

}  // namespace quorel
