// The repairs, settings, status and sync handlers; see api.h.
#include "server/api.h"

#include <span>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "model/vocabulary.h"
#include "platform/text.h"

namespace quorel {
namespace {

// How many of the newest repairs the overview gives whole: the dashboard's
// list of the latest ones.
constexpr size_t kOverviewLatest = 8;

// The answer to a change of one repair: the repair as saved, or null for
// an unknown id.
Answer Updated(const ApiParts& parts, const RepairUpdate& update) {
  if (!update.saved) return NotSavedAnswer();
  return parts.Change(JSONAnswer(200, update.json ? *update.json : std::string("null")));
}

void AppendStatusList(std::string& out, std::span<const std::string_view> statuses) {
  out.push_back('[');
  for (std::string_view status : statuses) {
    if (out.back() != '[') out.push_back(',');
    AppendJSONString(out, status);
  }
  out.push_back(']');
}

}  // namespace

Answer ApiParts::Change(Answer answer) const {
  answer.afterAnswer = [&trigger = sync] { trigger.RequestRun(); };
  return answer;
}

Answer NotFoundAnswer() { return ErrorAnswer(404, "NOT_FOUND"); }

// The store did not take the change, so there is nothing new for a sync
// run to send.
Answer NotSavedAnswer() { return ErrorAnswer(503, "NOT_SAVED"); }

namespace api {

// What the page starts from: the settings, and the vocabulary the till
// owns (statuses, board columns, next steps, defaults, the password rule).
Answer GetStatus(const ApiCall& call) {
  std::string json = "{\"settings\":";
  AppendSettings(json, call.parts.store.GetSettings());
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
  // The page then offers a restore or a new start before anything else.
  json.append(",\"unreadableData\":");
  json.append(call.parts.store.HoldsUnreadableData() ? "true" : "false");
  json.push_back('}');
  return JSONAnswer(200, std::move(json));
}

Answer ListRepairs(const ApiCall& call) { return call.parts.list.For(call.request); }

Answer GetOverview(const ApiCall& call) {
  return JSONAnswer(200, call.parts.store.OverviewJSON(kOverviewLatest));
}

Answer CreateRepair(const ApiCall& call) {
  std::optional<Repair> created = call.parts.store.CreateRepair(ReadRepairBody(call.request.body));
  if (!created) return NotSavedAnswer();
  // The answer shows the repair as every other answer does: without the
  // device's passcode.
  created->passcode.clear();
  return call.parts.Change(JSONAnswer(200, RepairJSON(*created)));
}

Answer GetSettings(const ApiCall& call) {
  return JSONAnswer(200, SettingsJSON(call.parts.store.GetSettings()));
}

Answer SaveSettings(const ApiCall& call) {
  std::optional<Settings> saved =
      call.parts.store.SaveSettings(ReadSettingsBody(call.request.body));
  return saved ? call.parts.Change(JSONAnswer(200, SettingsJSON(*saved))) : NotSavedAnswer();
}

// {"storeName":…}: the shop's new name; one that is empty once trimmed is
// refused with 400 {"error":"EMPTY_NAME"}.
Answer RenameShop(const ApiCall& call) {
  const Settings asked = ReadSettingsBody(call.request.body);
  if (TrimSpaces(asked.storeName).empty()) return ErrorAnswer(400, "EMPTY_NAME");
  std::optional<Settings> saved = call.parts.store.RenameShop(asked.storeName);
  return saved ? call.parts.Change(JSONAnswer(200, SettingsJSON(*saved))) : NotSavedAnswer();
}

// The page's sync indicator: every key always present, in this order. The
// token is not in the status, so it cannot reach the answer.
Answer GetSync(const ApiCall& call) {
  SyncReport report = call.parts.syncStatus.Report();
  std::string json = "{\"configured\":";
  AppendJSONBool(json, report.configured);
  json.append(",\"pending\":");
  AppendJSONInt(json, static_cast<int64_t>(call.parts.store.PendingCount()));
  json.append(",\"lastSuccess\":");
  AppendJSONString(json, report.lastSuccess);
  json.append(",\"lastError\":");
  AppendJSONString(json, report.lastError);
  json.push_back('}');
  return JSONAnswer(200, std::move(json));
}

Answer GetRepair(const ApiCall& call) {
  std::shared_ptr<const std::string> json = call.parts.store.GetRepairJSON(std::string(call.id));
  return json ? JSONAnswer(200, *json) : NotFoundAnswer();
}

Answer PatchRepair(const ApiCall& call) {
  return Updated(call.parts, call.parts.store.PatchRepair(std::string(call.id),
                                                          ReadPatchBody(call.request.body)));
}

Answer DeleteRepair(const ApiCall& call) {
  return call.parts.store.DeleteRepair(std::string(call.id))
             ? call.parts.Change(JSONAnswer(200, "{\"ok\":true}"))
             : NotSavedAnswer();
}

Answer GetPasscode(const ApiCall& call) {
  std::optional<std::string> passcode = call.parts.store.GetPasscode(std::string(call.id));
  if (!passcode) return NotFoundAnswer();
  std::string json = "{\"passcode\":";
  AppendJSONString(json, *passcode);
  json.push_back('}');
  return JSONAnswer(200, std::move(json));
}

Answer ChangeStatus(const ApiCall& call) {
  return Updated(call.parts, call.parts.store.ChangeStatus(std::string(call.id),
                                                           ReadStatusBody(call.request.body)));
}

Answer RecordPayment(const ApiCall& call) {
  PaymentReading payment = ReadPaymentBody(call.request.body);
  if (!payment.refusal.empty()) return ErrorAnswer(400, payment.refusal);
  return Updated(call.parts, call.parts.store.RecordPayment(std::string(call.id), payment.change));
}

Answer AddCost(const ApiCall& call) {
  return Updated(call.parts,
                 call.parts.store.AddCost(std::string(call.id), ReadCostBody(call.request.body)));
}

Answer MarkReadyMessageSent(const ApiCall& call) {
  return Updated(call.parts, call.parts.store.MarkReadyMessageSent(std::string(call.id)));
}

}  // namespace api
}  // namespace quorel
