// One sync run and the rules around it; see sync_client.h.
#include "sync/sync_client.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <cctype>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "model/ids.h"

namespace quorel {

std::string ServerBaseURL(const char* environmentValue) {
  std::string url = environmentValue ? environmentValue : "";
  if (url.empty()) return kCloudServiceURL;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string AccountToken(std::string_view environmentToken, const Store& store) {
  return environmentToken.empty() ? store.AccountToken() : std::string(environmentToken);
}

namespace {

// Each char goes through unsigned char first, since std::tolower on a negative char value is
// undefined.
std::string Lower(std::string_view text) {
  std::string out;
  for (char c : text) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

// The host part of a plain-http address, brackets removed; none when the
// address names a user or is malformed.
std::optional<std::string> PlainHttpHost(std::string_view url) {
  std::string_view rest = url.substr(std::string_view("http://").size());
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // An address naming a user is refused outright rather than deciding which part is the host.
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view after = authority.substr(close + 1);
    // After the bracket only a port may follow.
    if (!after.empty() && after.front() != ':') return std::nullopt;
    return std::string(authority.substr(1, close - 1));
  }
  // Cut at the first ':' to drop the port and lowered, so "LOCALHOST:80" gives "localhost".
  return Lower(authority.substr(0, authority.find(':')));
}

bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost") return true;
  unsigned char v4[4];
  if (inet_pton(AF_INET, host.c_str(), v4) == 1) return v4[0] == 127;
  in6_addr v6;
  return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace

bool TokenMayTravelTo(std::string_view url) {
  // With no "://", npos + 3 wraps to 2, so the first two characters are taken; they match neither
  // scheme, and the result is false.
  std::string scheme = Lower(url.substr(0, url.find("://") + 3));
  if (scheme == "https://") return true;
  if (scheme != "http://") return false;
  std::optional<std::string> host = PlainHttpHost(url);
  return host && IsLoopbackHost(*host);
}

std::optional<SyncAnswer> ReadSyncAnswer(std::string_view body) {
  std::optional<JSON> value = ParseFirstValue(body);
  // A body that is JSON null reads as an empty answer whose ok stays false; any other non-object
  // is rejected.
  if (!value || !(value->is_object() || value->is_null())) return std::nullopt;
  SyncAnswer answer;
  if (value->is_null()) return answer;
  auto ok = value->find("ok");
  // An absent or null field keeps its default; a present field of the wrong type rejects the whole
  // answer.
  if (ok != value->end() && !ok->is_null()) {
    if (!ok->is_boolean()) return std::nullopt;
    answer.ok = ok->get<bool>();
  }
  auto time = value->find("serverTime");
  if (time != value->end() && !time->is_null()) {
    if (!time->is_string()) return std::nullopt;
    answer.serverTime = time->get<std::string>();
  }
  return answer;
}

SyncClient::SyncClient(Store& store, SyncStatus& status, std::string baseURL,
                       std::string fingerprint, std::function<std::string()> token,
                       Transport& transport)
    : store_(store),
      status_(status),
      baseURL_(std::move(baseURL)),
      fingerprint_(std::move(fingerprint)),
      token_(std::move(token)),
      transport_(transport) {}

std::string SyncClient::endpointURL(const std::string& endpoint) const {
  return baseURL_ + "/api/licensing/" + endpoint;
}

void SyncClient::ReportConfiguration() {
  // Configured needs both a token and a sync address that may receive it.
  status_.SetConfigured(!token_().empty() && TokenMayTravelTo(endpointURL("sync")));
}

// With no token but a status still saying configured, one run is needed: syncOnce then sets it to
// false.
bool SyncClient::WouldDoNothing() const { return token_().empty() && !status_.Report().configured; }

std::optional<SyncFailure> SyncClient::post(const std::string& endpoint, const std::string& body,
                                            SyncAnswer* answer) {
  const std::string url = endpointURL(endpoint);
  // Checked before any byte is sent; kAddress also makes RecordFailure mark the status as not
  // configured.
  if (!TokenMayTravelTo(url)) return SyncFailure::kAddress;
  TransportAnswer reply = transport_.PostJSON(url, body);
  if (!reply.ok()) {
    // The service refused the request itself (a revoked token, a body it
    // will not take): trying again later will not help. No answer, a
    // service that is down or busy, or a limit reached: it may.
    const bool refused =
        reply.status >= 400 && reply.status < 500 && reply.status != 408 && reply.status != 429;
    // For example, 401 or 400 give kRefused, while 408, 429, 503 and 0 (no answer) give
    // kUnreachable.
    return refused ? SyncFailure::kRefused : SyncFailure::kUnreachable;
  }
  std::optional<SyncAnswer> read = ReadSyncAnswer(reply.body);
  // A 200 whose body is not an acknowledgement counts as a refusal.
  if (!read) return SyncFailure::kRefused;
  *answer = *read;
  return std::nullopt;
}

void SyncClient::syncOnce() {
  const std::string token = token_();
  // Without a token nothing is sent; the status is only marked not configured.
  if (token.empty()) {
    status_.SetConfigured(false);
    return;
  }
  // The outbox is read once, so only these entries are acknowledged; changes made while the
  // request is in flight stay pending for the next run.
  std::vector<OutgoingChange> snapshot = store_.PendingChanges();
  const std::string cursor = store_.SyncCursor();

  // The body is built by hand; the token travels only here, never in the address.
  std::string body = "{\"changes\":[";
  for (size_t i = 0; i < snapshot.size(); ++i) {
    if (i > 0) body.push_back(',');
    AppendOutgoingChange(body, snapshot[i]);
  }
  body.append("],\"fingerprint\":");
  AppendJSONString(body, fingerprint_);
  body.append(",\"since\":");
  AppendJSONString(body, cursor);
  body.append(",\"token\":");
  AppendJSONString(body, token);
  body.push_back('}');

  SyncAnswer answer;
  std::optional<SyncFailure> failure = post("sync", body, &answer);
  // A well-formed answer without ok true is a refusal too.
  if (!failure && !answer.ok) failure = SyncFailure::kRefused;
  if (failure) {
    status_.RecordFailure(*failure);
    return;
  }
  std::vector<OutboxAck> acks;
  acks.reserve(snapshot.size());
  for (const OutgoingChange& change : snapshot) {
    acks.push_back({change.item.Key(), change.item.version});
  }
  // The status first: a reader in between then sees entries still pending
  // with no error, never an empty outbox beside the last run's error.
  status_.RecordAcknowledged(NowUTC());
  store_.AcknowledgeSync(acks, answer.serverTime);
}

}  // namespace quorel
