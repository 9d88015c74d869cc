// The server's parts put together; see server.h.
#include "server/server.h"

#include "server/api.h"
#include "server/http_listener.h"
#include "server/repair_list_answer.h"
#include "server/routes.h"

namespace quorel {

Server::Server(Store& store, const StaticFiles& files, SyncTrigger& sync,
               const SyncStatus& syncStatus, Backups* backups, bool tokenFromEnvironment,
               const CloudRestore* cloud)
    : list_(std::make_unique<RepairListAnswer>(store)),
      parts_(std::make_unique<ApiParts>(ApiParts{store, syncStatus, sync, backups, *list_,
                                                 tokenFromEnvironment, restoreTurn_, cloud})),
      routes_(std::make_unique<Routes>(*parts_, files)),
      listener_(std::make_unique<HttpListener>(ConnectionPolicy{
          .limits = ReadingLimits{.maxBodyBytes = kMaxBodyBytes},
          .admits = [this](const Request& request) { return fromOwnPage(request); },
          .respond = [this](const Request& request) { return routes_->Respond(request); },
          .bodies = &bodies_})) {}

Server::~Server() { Stop(); }

// Only the page served from this address may use the server: a request that
// names another host (DNS rebinding) or comes from another origin is refused.
bool Server::fromOwnPage(const Request& request) const {
  const std::string port = std::to_string(port_);
  const std::string* host = request.Find("Host");
  const std::string* origin = request.Find("Origin");
  bool allowed = host && (*host == "127.0.0.1:" + port || *host == "localhost:" + port);
  if (allowed && origin) {
    allowed = *origin == "http://127.0.0.1:" + port || *origin == "http://localhost:" + port;
  }
  return allowed;
}

std::optional<std::string> Server::Start() {
  const int port = listener_->Listen();
  if (port <= 0) return std::nullopt;
  port_ = port;
  listener_->Run();
  return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

void Server::Stop() { listener_->Stop(); }

}  // namespace quorel
