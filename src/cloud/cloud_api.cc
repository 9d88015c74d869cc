// The service's routes and handlers; see cloud_api.h.
#include "cloud/cloud_api.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "cloud/accounts.h"
#include "cloud/change_store.h"
#include "cloud/owner_page.h"
#include "cloud/query_string.h"
#include "cloud/shop_reads.h"
#include "cloud/sync_request.h"
#include "json/json_writer.h"

namespace quorel::cloud {
namespace {

// The page size of /api/shop/repairs when no limit is given. A larger limit is cut to
// kLongestPage, so limit=2000 becomes 500.
constexpr int kDefaultPage = 50;
constexpr int kLongestPage = 500;

// Accepts only the shape YYYY-MM-DD: digits at the eight digit positions, dashes at 4 and 7, month
// 1–12 and day 1–31. The day is not checked against its month's length.
bool IsDay(const std::string& day) {
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (day[i] < '0' || day[i] > '9') return false;
  }
  const int month = (day[5] - '0') * 10 + (day[6] - '0');
  const int date = (day[8] - '0') * 10 + (day[9] - '0');
  return month >= 1 && month <= 12 && date >= 1 && date <= 31;
}

// The UTC date by the process's clock is the summary's default day. gmtime_r fills a local tm, so
// concurrent requests share no buffer; 16 bytes hold the 10 characters and the NUL.
std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &utc);
  return day;
}

// rfind(prefix, 0) == 0 is a prefix test: any 127.x peer, IPv6 loopback, or IPv4 loopback mapped
// into IPv6.
bool IsLoopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address == "::ffff:127.0.0.1";
}

// Runs a handler's database work; a database that cannot be reached, or
// a pool with no connection free in time, is answered 503 (the client
// tries again later; nothing was acknowledged).
template <typename Work>
Answer Guarded(ConnectionPool& pool, Work&& work) {
  // Only Busy and DatabaseError become 503. Any other exception from the work passes on to the
  // caller.
  try {
    return WithConnection(pool, work);
  } catch (const ConnectionPool::Busy&) {
    return CloudError(503, "UNAVAILABLE");
  } catch (const DatabaseError& error) {
    // One line per failure; libpq's messages span several.
    std::string message = error.what();
    // Newlines and tabs become spaces, so each failure stays on one log line with its SQLSTATE in
    // parentheses.
    for (char& c : message) {
      if (c == '\n' || c == '\t') c = ' ';
    }
    std::fprintf(stderr, "quorel-cloud: database: %s(%s)\n", message.c_str(),
                 error.sqlState().c_str());
    return CloudError(503, "UNAVAILABLE");
  }
}

}  // namespace

Answer CloudError(int status, std::string_view code) {
  // AppendJSONString quotes and escapes the code, so any string_view yields valid JSON.
  std::string body = "{\"ok\":false,\"error\":";
  AppendJSONString(body, code);
  body.push_back('}');
  return JSONAnswer(status, std::move(body));
}

std::string ClientAddress(const Request& request) {
  // Only a proxy on this machine may say whom it speaks for.
  if (IsLoopback(request.peer)) {
    if (const std::string* real = request.Find("X-Real-IP"); real && !real->empty()) return *real;
  }
  return request.peer;
}

CloudApi::CloudApi(ConnectionPool& pool, const RateLimits& limits)
    : pool_(pool),
      byAddress_(limits.addressPerSecond, limits.addressBurst),
      byToken_(limits.tokenPerSecond, limits.tokenBurst) {}

Answer CloudApi::Respond(const Request& request) {
  // The address limit is checked before the target is parsed, so malformed requests and unknown
  // paths count too.
  if (!byAddress_.Allow(ClientAddress(request))) return CloudError(429, "RATE_LIMITED");
  std::optional<Target> target = ParseTarget(request.target);
  if (!target) return CloudError(400, "BAD_REQUEST");
  const std::string& path = target->path;
  // HEAD is handled exactly as GET.
  const bool get = request.method == "GET" || request.method == "HEAD";
  const bool post = request.method == "POST";

  if (path == "/" || path == "/index.html") {
    if (!get) return CloudError(405, "METHOD_NOT_ALLOWED");
    return StaticAnswer("text/html; charset=utf-8", OwnerPage());
  }
  if (path == "/status-names.js") {
    if (!get) return CloudError(405, "METHOD_NOT_ALLOWED");
    return StaticAnswer("text/javascript; charset=utf-8", StatusNamesModule());
  }
  if (path == "/api/health") {
    if (!get) return CloudError(405, "METHOD_NOT_ALLOWED");
    return Guarded(pool_, [](Database& db) {
      db.Execute("SELECT 1");
      return JSONAnswer(200, "{\"ok\":true}");
    });
  }
  // These routes carry the token in the JSON body rather than a header, so they are POST only.
  if (path == "/api/licensing/sync" || path == "/api/licensing/pull" ||
      path == "/api/licensing/tills") {
    if (!post) return CloudError(405, "METHOD_NOT_ALLOWED");
    if (path == "/api/licensing/sync") return push(request);
    return path == "/api/licensing/pull" ? pull(request) : tills(request);
  }
  if (path == "/api/shop/tills" || path == "/api/shop/repairs" || path == "/api/shop/summary") {
    if (!get) return CloudError(405, "METHOD_NOT_ALLOWED");
    const auto& query = target->query;
    RepairQuery repairs;
    // The day is computed for all three shop paths but read only by the summary.
    std::string day = Today();
    if (path == "/api/shop/repairs") {
      if (auto q = query.find("q"); q != query.end()) repairs.search = q->second;
      if (auto b = query.find("before"); b != query.end()) repairs.before = b->second;
      if (auto l = query.find("limit"); l != query.end()) {
        const std::string& text = l->second;
        // The end check rejects trailing text such as "10x". A signed parse lets "-5" through, and
        // limit < 1 then rejects it along with 0.
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), repairs.limit);
        if (ec != std::errc() || end != text.data() + text.size() || repairs.limit < 1) {
          return CloudError(400, "BAD_LIMIT");
        }
        repairs.limit = std::min(repairs.limit, kLongestPage);
      } else {
        repairs.limit = kDefaultPage;
      }
    }
    if (path == "/api/shop/summary") {
      // An explicit day replaces today's, and either one is checked by IsDay.
      if (auto d = query.find("day"); d != query.end()) day = d->second;
      if (!IsDay(day)) return CloudError(400, "BAD_DAY");
    }
    // Every query error is answered before a connection is taken. The token lookup and the read
    // share one connection.
    return Guarded(pool_, [&](Database& db) {
      Answer refusal;
      std::optional<int64_t> account = owner(db, request, refusal);
      if (!account) return refusal;
      std::string json = path == "/api/shop/tills"     ? TillsJSON(db, *account)
                         : path == "/api/shop/repairs" ? RepairsJSON(db, *account, repairs)
                                                       : SummaryJSON(db, *account, day);
      return JSONAnswer(200, std::move(json));
    });
  }
  return CloudError(404, "NOT_FOUND");
}

std::optional<int64_t> CloudApi::owner(Database& db, const Request& request, Answer& refusal) {
  const std::string* header = request.Find("Authorization");
  std::string_view token;
  // The scheme match ignores case, and size > 7 ensures at least one character follows "Bearer ".
  if (header && header->size() > 7 && EqualsIgnoringCase(header->substr(0, 7), "Bearer ")) {
    token = std::string_view(*header).substr(7);
  }
  // Only a token that is present is charged. An empty one falls through to AccountForToken, which
  // refuses it as 401.
  if (!token.empty() && !byToken_.Allow(TokenHash(token))) {
    refusal = CloudError(429, "RATE_LIMITED");
    return std::nullopt;
  }
  std::optional<int64_t> account = AccountForToken(db, token);
  if (!account) refusal = CloudError(401, "BAD_TOKEN");
  return account;
}

Answer CloudApi::push(const Request& request) {
  // A fingerprint is required because SeeTill keys the till by it.
  std::optional<PushRequest> body = ReadPushRequest(request.body);
  if (!body || body->fingerprint.empty()) return CloudError(400, "BAD_REQUEST");
  // The token's limit is charged before any connection is taken from the pool.
  if (!body->token.empty() && !byToken_.Allow(TokenHash(body->token))) {
    return CloudError(429, "RATE_LIMITED");
  }
  return Guarded(pool_, [&](Database& db) {
    std::optional<int64_t> account = AccountForToken(db, body->token);
    if (!account) return CloudError(401, "BAD_TOKEN");
    // A failing StorePush throws DatabaseError, which Guarded answers 503. The till then gets no
    // serverTime and must push again.
    const std::string serverTime = StorePush(db, *account, *body);
    std::string json = "{\"ok\":true,\"serverTime\":";
    AppendJSONString(json, serverTime);
    json.push_back('}');
    return JSONAnswer(200, std::move(json));
  });
}

Answer CloudApi::pull(const Request& request) {
  std::optional<PullRequest> body = ReadPullRequest(request.body);
  if (!body || body->fingerprint.empty() || body->from.empty()) {
    return CloudError(400, "BAD_REQUEST");
  }
  if (!body->token.empty() && !byToken_.Allow(TokenHash(body->token))) {
    return CloudError(429, "RATE_LIMITED");
  }
  return Guarded(pool_, [&](Database& db) {
    std::optional<int64_t> account = AccountForToken(db, body->token);
    if (!account) return CloudError(401, "BAD_TOKEN");
    // An empty result from PullJSON is answered 404 UNKNOWN_TILL.
    std::optional<std::string> json = PullJSON(db, *account, body->fingerprint, body->from);
    if (!json) return CloudError(404, "UNKNOWN_TILL");
    return JSONAnswer(200, std::move(*json));
  });
}

Answer CloudApi::tills(const Request& request) {
  // Unlike pull, only the token is used; the fingerprint and from may be empty.
  std::optional<PullRequest> body = ReadPullRequest(request.body);
  if (!body) return CloudError(400, "BAD_REQUEST");
  if (!body->token.empty() && !byToken_.Allow(TokenHash(body->token))) {
    return CloudError(429, "RATE_LIMITED");
  }
  return Guarded(pool_, [&](Database& db) {
    std::optional<int64_t> account = AccountForToken(db, body->token);
    if (!account) return CloudError(401, "BAD_TOKEN");
    return JSONAnswer(200, TillsJSON(db, *account));
  });
}

}  // namespace quorel::cloud
