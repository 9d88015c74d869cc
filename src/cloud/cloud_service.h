// CloudService: the service's HTTP side put together: a listener on the
// configured address, the public reading policy (head and body limits,
// time-outs), and the route table.
//
// Unlike the till's server it serves anyone who connects: every request is
// admitted, and what it may reach is decided by its token. Bodies may be
// large (a till's first push holds its whole shop) and may take longer to
// arrive than a till's page requests; together the bodies being read hold
// at most kMaxBufferedPushBytes, past which a push is refused at once (503
// BUSY) and the till tries again at its next run.
// Start and Stop are called from one thread; requests are served on the
// listener's threads.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cloud/cloud_api.h"
#include "cloud/connection_pool.h"
#include "server/body_budget.h"
#include "server/http_listener.h"

namespace quorel::cloud {

// The largest push read: a shop of 100k repairs is some 60 MB.
inline constexpr size_t kMaxPushBytes = 128u << 20;
// What the pushes being read may hold together, in one process.
inline constexpr size_t kMaxBufferedPushBytes = 1024u << 20;

struct ListenAddress {
  boost::asio::ip::address_v4 host = boost::asio::ip::address_v4::loopback();
  unsigned short port = 8080;
};

// "host:port" (an IPv4 address or "localhost"; port 0 lets the system
// choose); none when it cannot be read.
std::optional<ListenAddress> ParseListenAddress(const std::string& text);

class CloudService {
 public:
  CloudService(ConnectionPool& pool, const RateLimits& limits);
  ~CloudService();

  // Starts serving; the port it listens on, or none.
  std::optional<int> Start(const ListenAddress& address);
  void Stop();

 private:
  CloudApi api_;
  BodyBudget bodies_{kMaxBufferedPushBytes};
  HttpListener listener_;
};

}  // namespace quorel::cloud
