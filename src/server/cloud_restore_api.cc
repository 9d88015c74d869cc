// Listing the cloud account's tills and restoring one; see
// cloud_restore_api.h.
#include "server/cloud_restore_api.h"

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "platform/text.h"

namespace quorel::api {
namespace {

// Gives 502 when the cloud service failed, either unreachable or sending an answer it could not
// read, and 400 for every other refusal; the body carries the refusal's code.
Answer RefusalAnswer(CloudRefusal refusal) {
  const bool serviceAtFault =
      refusal == CloudRefusal::kUnreachable || refusal == CloudRefusal::kBadAnswer;
  return ErrorAnswer(serviceAtFault ? 502 : 400, CloudRefusalCode(refusal));
}

struct CloudRequest {
  std::string token;  // the one given, else the account's
  bool tokenGiven = false;
  std::string from;
};

// A body that is not JSON, or lacks a field, leaves that field empty. A token of only spaces trims
// to empty, so it counts as not given and the account's own token is used.
CloudRequest ReadCloudRequest(const ApiCall& call) {
  std::optional<JSON> body = ParseFirstValue(call.request.body);
  CloudRequest read;
  if (body) {
    read.token = std::string(TrimSpaces(TextField(*body, "token")));
    read.from = TextField(*body, "from");
  }
  read.tokenGiven = !read.token.empty();
  // Callers check parts.cloud before calling this, since it is dereferenced here.
  if (!read.tokenGiven) read.token = call.parts.cloud->AccountToken();
  return read;
}

}  // namespace

Answer ListCloudTills(const ApiCall& call) {
  if (!call.parts.cloud) return NotFoundAnswer();
  const CloudRequest asked = ReadCloudRequest(call);
  if (asked.token.empty()) return ErrorAnswer(400, "EMPTY_TOKEN");
  auto tills = call.parts.cloud->Tills(asked.token);
  if (auto* refusal = std::get_if<CloudRefusal>(&tills)) return RefusalAnswer(*refusal);
  std::string json = "{\"tills\":[";
  for (const CloudTill& till : std::get<std::vector<CloudTill>>(tills)) {
    // The first till follows the opening bracket directly; each later one is preceded by a comma.
    if (json.back() != '[') json.push_back(',');
    json.append("{\"fingerprint\":");
    AppendJSONString(json, till.fingerprint);
    json.append(",\"storeName\":");
    AppendJSONString(json, till.storeName);
    json.append(",\"lastSeen\":");
    AppendJSONString(json, till.lastSeen);
    json.append(",\"thisTill\":");
    AppendJSONBool(json, till.thisTill);
    json.push_back('}');
  }
  json.append("]}");
  return JSONAnswer(200, std::move(json));
}

Answer RestoreFromCloud(const ApiCall& call) {
  if (!call.parts.cloud) return NotFoundAnswer();
  // try_to_lock refuses a second restore at once instead of queueing it. The turn stays held
  // across the pull and the store's Restore until the answer is returned.
  std::unique_lock<std::mutex> turn(call.parts.restoreTurn, std::try_to_lock);
  if (!turn.owns_lock()) return ErrorAnswer(429, "RESTORE_BUSY");
  const CloudRequest asked = ReadCloudRequest(call);
  if (asked.token.empty()) return ErrorAnswer(400, "EMPTY_TOKEN");
  // Checked before the service is asked, so an empty till name costs no cloud call.
  if (asked.from.empty()) return ErrorAnswer(400, "UNKNOWN_TILL");
  auto pulled = call.parts.cloud->Pull(asked.token, asked.from);
  if (auto* refusal = std::get_if<CloudRefusal>(&pulled)) return RefusalAnswer(*refusal);
  // The account the records came from is the one this till syncs with from
  // now on, unless the environment names one, which wins anyway.
  const Store::RestoredSecrets secrets = asked.tokenGiven && !call.parts.tokenFromEnvironment
                                             ? Store::RestoredSecrets::kKeepThisTillsButTheAccount
                                             : Store::RestoredSecrets::kKeepThisTills;
  // Pulled text that is not a state is answered like the service's unreadable answer (502); a
  // restore the disk did not keep gives 503.
  switch (call.parts.store.Restore(std::get<std::string>(pulled), secrets)) {
    case Store::RestoreResult::kNotAState:
      return RefusalAnswer(CloudRefusal::kBadAnswer);
    case Store::RestoreResult::kNotSaved:
      return NotSavedAnswer();
    case Store::RestoreResult::kRestored:
      break;
  }
  // Only a restore that was kept asks for a sync run, once its answer has been written.
  return call.parts.Change(JSONAnswer(200, "{\"ok\":true}"));
}

}  // namespace quorel::api
