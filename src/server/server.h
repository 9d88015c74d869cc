// Server: the loopback HTTP server that serves the page and the JSON API.
//
// Requests are read by HttpListener's connections (Beast's parser under
// the server's limits: RequestParser), answered through the one route
// table (Routes), and written back by the same path, which then asks for a
// sync run after a change. Only the page served from this server's own
// address may use it: a request whose Host or Origin names anything else
// is refused (403), decided once, on its head. Bodies over 16 MiB are
// refused too (413), and so is a body while those being read already hold
// 256 MiB together (503 {"error":"BUSY"}); requests without a body are
// still answered then. Ranges are not served: an answer is always whole.
//
// The repair list's answer is kept between changes and carries an entity
// tag, so that a page that already holds the list gets a 304 instead of the
// whole list again; the page files carry theirs too.
//
// The store, the files, the sync trigger and status and the backups are
// borrowed and must outlive the server. Start, Stop and the accessors are
// called from one thread; the requests are served on the server's own
// threads.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "backups/backups.h"
#include "server/body_budget.h"
#include "server/static_files.h"
#include "store/store.h"
#include "sync/cloud_restore.h"
#include "sync/sync_status.h"
#include "sync/sync_trigger.h"

namespace quorel {

inline constexpr size_t kMaxBodyBytes = 16u << 20;
inline constexpr size_t kMaxBufferedBodyBytes = 256u << 20;

class HttpListener;
class RepairListAnswer;
class Routes;
struct ApiParts;
struct Request;

class Server {
 public:
  // `backups` may be null: the backup routes are then unknown paths; so
  // may `cloud`, for the cloud restore's routes. `tokenFromEnvironment`:
  // the account token comes from the environment, as the account's answer
  // says.
  Server(Store& store, const StaticFiles& files, SyncTrigger& sync, const SyncStatus& syncStatus,
         Backups* backups = nullptr, bool tokenFromEnvironment = false,
         const CloudRestore* cloud = nullptr);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens a listener on 127.0.0.1 with a port the system chooses and starts
  // serving. Returns the root address ("http://127.0.0.1:PORT/"), or none
  // when it cannot serve: no listener, or no descriptors left to watch the
  // connections with.
  std::optional<std::string> Start();
  // Stops serving and waits for the serving threads; also when serving
  // never started or has already failed.
  void Stop();
  int port() const { return port_; }

 private:
  // Whether the request's Host and Origin name this server.
  bool fromOwnPage(const Request& request) const;

  std::mutex restoreTurn_;
  BodyBudget bodies_{kMaxBufferedBodyBytes};
  std::unique_ptr<RepairListAnswer> list_;
  std::unique_ptr<ApiParts> parts_;
  std::unique_ptr<Routes> routes_;
  std::unique_ptr<HttpListener> listener_;
  int port_ = 0;
};

}  // namespace quorel
