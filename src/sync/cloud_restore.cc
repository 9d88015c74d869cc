// Listing the account's tills and pulling one; see cloud_restore.h.
#include "sync/cloud_restore.h"

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "storage/state_decoder.h"

namespace quorel {

// Gives each refusal the code the till's API answers; the final empty return is reached only for a
// value outside the enum's five members.
std::string_view CloudRefusalCode(CloudRefusal refusal) {
  switch (refusal) {
    case CloudRefusal::kAddress:
      return "CLOUD_ADDRESS";
    case CloudRefusal::kUnreachable:
      return "CLOUD_UNREACHABLE";
    case CloudRefusal::kBadToken:
      return "BAD_TOKEN";
    case CloudRefusal::kUnknownTill:
      return "UNKNOWN_TILL";
    case CloudRefusal::kBadAnswer:
      return "CLOUD_BAD_ANSWER";
  }
  return "";
}

CloudRestore::CloudRestore(std::string baseURL, std::string fingerprint,
                           std::function<std::string()> accountToken, Transport& transport)
    : baseURL_(std::move(baseURL)),
      fingerprint_(std::move(fingerprint)),
      accountToken_(std::move(accountToken)),
      transport_(transport) {}

std::variant<std::string, CloudRefusal> CloudRestore::post(const std::string& endpoint,
                                                           const std::string& body) const {
  // The token travels in every body, so the address is checked before anything is sent: a refused
  // address yields kAddress with no request made.
  const std::string url = baseURL_ + "/api/licensing/" + endpoint;
  if (!TokenMayTravelTo(url)) return CloudRefusal::kAddress;
  TransportAnswer answer = transport_.PostJSON(url, body);
  if (answer.ok()) return std::move(answer.body);
  // Statuses a later try may get past (0, 408, 429 and any 5xx) read as kUnreachable; 401 or 403
  // as kBadToken; 404 as kUnknownTill; any other failure, such as 400, as kBadAnswer.
  switch (answer.status) {
    case 401:
    case 403:
      return CloudRefusal::kBadToken;
    case 404:
      return CloudRefusal::kUnknownTill;
    case 0:
    case 408:
    case 429:
      return CloudRefusal::kUnreachable;
    default:
      return answer.status >= 500 ? CloudRefusal::kUnreachable : CloudRefusal::kBadAnswer;
  }
}

std::variant<std::vector<CloudTill>, CloudRefusal> CloudRestore::Tills(
    const std::string& token) const {
  std::string body = "{\"token\":";
  AppendJSONString(body, token);
  body.push_back('}');
  auto answer = post("tills", body);
  if (auto* refusal = std::get_if<CloudRefusal>(&answer)) return *refusal;
  std::optional<JSON> value = ParseFirstValue(std::get<std::string>(answer));
  // The answer must be an object whose "tills" is an array; anything else, including an empty
  // body, is kBadAnswer.
  if (!value || !value->is_object() || !value->contains("tills") || !(*value)["tills"].is_array()) {
    return CloudRefusal::kBadAnswer;
  }
  std::vector<CloudTill> tills;
  for (const JSON& till : (*value)["tills"]) {
    CloudTill read{TextField(till, "fingerprint"), TextField(till, "storeName"),
                   TextField(till, "lastSeen")};
    // One till without a fingerprint rejects the whole list rather than being skipped.
    if (read.fingerprint.empty()) return CloudRefusal::kBadAnswer;
    read.thisTill = read.fingerprint == fingerprint_;
    tills.push_back(std::move(read));
  }
  // Kept in the order the service sent them; nothing here sorts them.
  return tills;
}

std::variant<std::string, CloudRefusal> CloudRestore::Pull(const std::string& token,
                                                           const std::string& from) const {
  std::string body = "{\"token\":";
  AppendJSONString(body, token);
  body.append(",\"fingerprint\":");
  AppendJSONString(body, fingerprint_);
  body.append(",\"from\":");
  AppendJSONString(body, from);
  body.push_back('}');
  auto answer = post("pull", body);
  if (auto* refusal = std::get_if<CloudRefusal>(&answer)) return *refusal;
  std::optional<JSON> pulled = ParseFirstValue(std::get<std::string>(answer));
  // The parsed tree now holds the data, so the raw text is freed instead of both being held at
  // once through the rest of a large pull.
  std::get<std::string>(answer) = std::string();  // the text is no longer needed
  if (!pulled || !pulled->is_object() || !(*pulled)["changes"].is_array() ||
      !(*pulled)["serverTime"].is_string()) {
    return CloudRefusal::kBadAnswer;
  }

  JSON state = JSON::object();
  state["repairs"] = JSON::object();
  // Later entries overwrite earlier ones: the last "setting" wins, and so does the last change for
  // a given localId. A repair change without a localId is dropped, but a change or its data that
  // is not an object fails the whole pull.
  for (JSON& change : (*pulled)["changes"]) {
    if (!change.is_object() || !change["data"].is_object()) return CloudRefusal::kBadAnswer;
    const std::string kind = TextField(change, "kind");
    const std::string localId = TextField(change, "localId");
    if (kind == "setting") {
      state["settings"] = std::move(change["data"]);
    } else if (kind == "repair" && !localId.empty()) {
      JSON& repair = state["repairs"][localId] = std::move(change["data"]);
      if (BoolField(change, "deleted")) repair["deleted"] = true;
    }
    // Records of kinds this till does not know are left with the service.
  }
  state["seq"] = 0;  // raised past every reference when the state is taken
  state["outbox"] = JSON::object();
  // Only the settings are queued, so none of the pulled repairs is sent back as this computer's
  // change; with no settings pulled, the outbox stays empty.
  if (state.contains("settings")) {
    state["outbox"]["setting:main"] = {{"kind", "setting"}, {"localId", "main"}};
  }
  state["syncCursor"] = std::move((*pulled)["serverTime"]);
  state["accountToken"] = token;
  // The replace handler turns invalid UTF-8 in pulled text into replacement characters instead of
  // throwing.
  std::string json = state.dump(-1, ' ', false, JSON::error_handler_t::replace);
  // Only a state the till can read is offered for the restore.
  if (!DecodeState(json)) return CloudRefusal::kBadAnswer;
  return json;
}

}  // namespace quorel
