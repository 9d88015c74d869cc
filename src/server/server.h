// Server: the loopback HTTP server that serves the page and the JSON API.
//
// Paths under "/api/" go to RouteShopDataApi (backups, restore, account),
// else to RouteApi; every other path is answered from the
// built-in page files. Requests whose Host or Origin is not this server's
// own loopback address are refused (403), and bodies over 16 MiB too (413).
// After the answer to a changing request is written, the sync is asked for
// a run. Connections and the reading of requests, with their limits, are
// HttpFront's; the HTTP library parses the complete, checked requests that
// it hands over, routes them and writes the answers. Ranges are not served:
// an answer is always whole.
//
// The repair list's answer is kept between changes and carries an entity
// tag, so that a page that already holds the list gets a 304 instead of the
// whole list again; the page files carry theirs too. The tag is the store's
// list version, which every change of a repair moves on.
//
// The store, the files, the sync trigger and status and the backups are
// borrowed and must outlive the server. Start, Stop and the accessors are called from one thread;
// the requests are served on the server's own threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "backups/backups.h"
#include "server/http_front.h"
#include "server/static_files.h"
#include "store/store.h"
#include "sync/sync_status.h"
#include "sync/sync_trigger.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace quorel {

inline constexpr size_t kMaxBodyBytes = 16u << 20;

class Server {
 public:
  // `backups` may be null: the backup routes are then unknown paths.
  Server(Store& store, const StaticFiles& files, SyncTrigger& sync, const SyncStatus& syncStatus,
         Backups* backups = nullptr);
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
  class Library;

  void configure();
  void answerRepairList(const httplib::Request& req, httplib::Response& res);
  // Whether the Host and Origin values (null when absent) name this server.
  bool fromOwnPage(const std::string* host, const std::string* origin) const;

  Store& store_;
  const StaticFiles& files_;
  SyncTrigger& sync_;
  const SyncStatus& syncStatus_;
  Backups* const backups_;
  std::unique_ptr<Library> http_;
  std::function<void(const httplib::Request&, httplib::Response&)> handle_;
  HttpFront front_;
  int port_ = 0;

  // Starts every list tag, so that a tag from an earlier run never matches.
  const std::string listTagPrefix_;
  struct ListAnswer {
    uint64_t generation = 0;
    std::shared_ptr<const std::string> body;  // the JSON text and a line feed
  };
  std::mutex listMu_;
  ListAnswer list_;  // guarded by listMu_
};

}  // namespace quorel
