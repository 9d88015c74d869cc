// The API's route table and the single-repair endpoints; see api.h.
#include "server/api.h"

#include "server/repair_mutations.h"
#include "store/json_reader.h"
#include "store/json_writer.h"

namespace quorel {
namespace {

ApiAnswer NotFound() { return ApiAnswer{404, std::string(kNotFoundJSON), false}; }

ApiAnswer Ok(std::string json, bool startsSync = false) {
  return ApiAnswer{200, std::move(json), startsSync};
}

std::string RepairOrNull(const std::optional<Repair>& repair) {
  return repair ? RepairJSON(*repair) : std::string("null");
}

// The page's sync indicator: every key always present, in this order. The
// token is not in the status, so it cannot reach the answer.
std::string SyncStatusJSON(const Store& store) {
  SyncReport report = store.Sync().Report();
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

}  // namespace

ApiAnswer RouteApi(Store& store, std::string_view method, std::string_view rest,
                   std::string_view body) {
  constexpr std::string_view kRepairsPrefix = "repairs/";
  if (rest == "status") {
    std::string json = "{\"settings\":";
    AppendSettings(json, store.GetSettings());
    json.push_back('}');
    return Ok(std::move(json));
  }
  if (rest == "repairs") {
    if (method == "GET") return Ok(store.ListRepairsJSON());
    if (method == "POST") return Ok(RepairJSON(store.CreateRepair(ReadRepairBody(body))), true);
    return NotFound();
  }
  if (rest == "settings") {
    if (method == "GET") return Ok(SettingsJSON(store.GetSettings()));
    if (method == "POST") {
      return Ok(SettingsJSON(store.SaveSettings(ReadSettingsBody(body))), true);
    }
    return NotFound();
  }
  if (rest == "sync") {
    if (method == "GET") return Ok(SyncStatusJSON(store));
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
      JSON patch = ReadPatchBody(body);
      return Ok(RepairOrNull(store.UpdateRepair(id, [&](Repair& r) { applyPatch(r, patch); })),
                true);
    }
    if (method == "DELETE") {
      store.DeleteRepair(id);
      return Ok("{\"ok\":true}", true);
    }
    return NotFound();
  }
  if (method != "POST") return NotFound();
  if (action == "status") {
    StatusBody status = ReadStatusBody(body);
    return Ok(RepairOrNull(store.UpdateRepair(id, [&](Repair& r) { applyStatus(r, status); })),
              true);
  }
  if (action == "payment") {
    PaymentBody payment = ReadPaymentBody(body);
    return Ok(RepairOrNull(store.UpdateRepair(id, [&](Repair& r) { applyPayment(r, payment); })),
              true);
  }
  if (action == "cost") {
    Cost cost = ReadCostBody(body);
    return Ok(RepairOrNull(store.UpdateRepair(id, [&](Repair& r) { applyCost(r, cost); })), true);
  }
  return NotFound();
}

}  // namespace quorel
