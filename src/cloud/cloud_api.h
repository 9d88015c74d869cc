// CloudApi: the service's one route table and its handlers.
//
//   POST /api/licensing/sync   a till's push: {"changes","fingerprint","since","token"}
//                              → {"ok":true,"serverTime":…} once all is committed
//   POST /api/licensing/pull   {"token","fingerprint","from"} → {"changes":[…],"serverTime":…}
//   POST /api/licensing/tills  {"token"} → the account's tills, as /api/shop/tills gives
//                              them: a till choosing one to restore from
//   GET  /api/shop/tills       the owner's tills          } with
//   GET  /api/shop/repairs     ?q= &limit= &before=        } Authorization:
//   GET  /api/shop/summary     ?day=YYYY-MM-DD             } Bearer TOKEN
//   GET  /api/health           {"ok":true} when the database answers
//   GET  /                     the owner's page
//   GET  /status-names.js      the statuses' names the page imports
//
// Every error is JSON, {"ok":false,"error":CODE}: 400 BAD_REQUEST, 401
// BAD_TOKEN, 404 NOT_FOUND or UNKNOWN_TILL, 405 METHOD_NOT_ALLOWED, 429
// RATE_LIMITED, 503 UNAVAILABLE (the database cannot be reached or is
// saturated; nothing was acknowledged). Each request counts against its
// client's address (the X-Real-IP that a proxy on this machine gives, else
// the socket's), and once its token is known, against the token; a token
// is never written anywhere. An account only ever reaches its own rows:
// every handler takes the account from the token, never from the request.
//
// The pool is borrowed and must outlive the API. Respond is thread-safe.
#pragma once

#include "cloud/connection_pool.h"
#include "cloud/rate_limiter.h"
#include "server/answer.h"
#include "server/request.h"

namespace quorel::cloud {

struct RateLimits {
  double addressPerSecond = 20, addressBurst = 200;
  double tokenPerSecond = 10, tokenBurst = 100;
};

class CloudApi {
 public:
  CloudApi(ConnectionPool& pool, const RateLimits& limits);
  Answer Respond(const Request& request);

 private:
  Answer push(const Request& request);
  Answer pull(const Request& request);
  Answer tills(const Request& request);
  // The account named by the request's bearer token, after its rate limit;
  // `refusal` receives the answer when there is none.
  std::optional<int64_t> owner(Database& db, const Request& request, Answer& refusal);

  ConnectionPool& pool_;
  RateLimiter byAddress_;
  RateLimiter byToken_;
};

// The service's error body: {"ok":false,"error":CODE}.
Answer CloudError(int status, std::string_view code);

// The address a request counts against.
std::string ClientAddress(const Request& request);

}  // namespace quorel::cloud
