// The HTTP layer around RouteApi and StaticFiles; see server.h.
#include "server/server.h"

#include <httplib.h>

#include <set>

#include "server/api.h"

namespace quorel {
namespace {

constexpr char kJSONType[] = "application/json; charset=utf-8";
// Enough workers that a browser's parallel keep-alive connections never
// leave the page's requests waiting for a free thread.
constexpr size_t kWorkerThreads = 16;
constexpr std::string_view kApiPrefix = "/api/";
const std::set<std::string> kLibraryRoutedMethods = {"GET",   "HEAD",   "POST",   "PUT",
                                                     "PATCH", "DELETE", "OPTIONS"};

// Writes `bytes` as the answer's body, without copying them again.
void SetBody(httplib::Response& res, std::shared_ptr<const std::string> bytes,
             const std::string& contentType, std::function<void()> afterWritten) {
  size_t length = bytes->size();
  res.set_content_provider(
      length, contentType,
      [bytes](size_t offset, size_t count, httplib::DataSink& sink) {
        return sink.write(bytes->data() + offset, count);
      },
      // Runs once the response has gone out (or failed to), which is when a
      // changing request may ask for a sync run.
      [afterWritten = std::move(afterWritten)](bool) {
        if (afterWritten) afterWritten();
      });
}

// The only way an API answer is written: the JSON text and one line feed.
void writeJSON(httplib::Response& res, int status, std::string json,
               std::function<void()> afterWritten = {}) {
  json.push_back('\n');
  res.status = status;
  SetBody(res, std::make_shared<const std::string>(std::move(json)), kJSONType,
          std::move(afterWritten));
}

}  // namespace

Server::Server(Store& store, const StaticFiles& files, SyncTrigger& sync)
    : store_(store), files_(files), sync_(sync), http_(std::make_unique<httplib::Server>()) {}

Server::~Server() { Stop(); }

void Server::configure() {
  httplib::Server& http = *http_;
  http.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  http.set_tcp_nodelay(true);
  http.set_keep_alive_max_count(10000);
  http.set_keep_alive_timeout(5);
  http.set_read_timeout(10);
  http.set_write_timeout(10);
  http.set_payload_max_length(kMaxBodyBytes);

  // Requests are first normalised, before the library reads their body:
  // - one with neither Content-Length nor Transfer-Encoding has no body
  //   (RFC 9112, 6.3); the library would instead wait for the peer to close
  //   the connection, and browsers send DELETE this way;
  // - the Content-Type plays no part in reading a body, so the library must
  //   not apply its own form and multipart rules to it.
  // A refused request still has its body read (by the library) before it is
  // answered, so the bytes of that body can never be taken for a request of
  // their own on the same connection.
  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    auto& request = const_cast<httplib::Request&>(req);
    if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
      request.set_header("Content-Length", "0");
    }
    request.headers.erase("Content-Type");
    if (kLibraryRoutedMethods.count(req.method)) return httplib::Server::HandlerResponse::Unhandled;
    handle_(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });

  httplib::Server::HandlerWithResponse tooLarge = [](const httplib::Request&,
                                                     httplib::Response& res) {
    if (res.status != 413) return httplib::Server::HandlerResponse::Unhandled;
    writeJSON(res, 413, "{\"error\":\"TOO_LARGE\"}");
    return httplib::Server::HandlerResponse::Handled;
  };
  http.set_error_handler(tooLarge);

  handle_ = [this](const httplib::Request& req, httplib::Response& res) {
    if (!fromOwnPage(req)) {
      writeJSON(res, 403, "{\"error\":\"FORBIDDEN\"}");
      return;
    }
    std::string_view path = req.path;
    if (path.substr(0, kApiPrefix.size()) == kApiPrefix) {
      ApiAnswer answer = RouteApi(store_, req.method, path.substr(kApiPrefix.size()), req.body);
      std::function<void()> afterWritten;
      if (answer.startsSync) afterWritten = [this] { sync_.RequestRun(); };
      writeJSON(res, answer.status, std::move(answer.json), std::move(afterWritten));
      return;
    }
    std::optional<StaticFile> file;
    if (req.method == "GET" || req.method == "HEAD") file = files_.Find(path);
    if (!file) {
      res.status = 404;
      res.set_content("404 page not found\n", "text/plain; charset=utf-8");
      return;
    }
    res.status = 200;
    res.set_content_provider(
        file->bytes.size(), file->contentType,
        [bytes = file->bytes](size_t offset, size_t count, httplib::DataSink& sink) {
          return sink.write(bytes.data() + offset, count);
        });
  };
  // Every path and every method reaches `handle_`, which does its own
  // routing. The library has no handler list for a few rare methods
  // (TRACE, CONNECT); those, which carry no body, are routed before it.
  const std::string anyPath = "[\\s\\S]*";
  http.Get(anyPath, handle_);
  http.Post(anyPath, handle_);
  http.Put(anyPath, handle_);
  http.Patch(anyPath, handle_);
  http.Delete(anyPath, handle_);
  http.Options(anyPath, handle_);
}

// Only the page served from this address may use the server: a request that
// names another host (DNS rebinding) or comes from another origin is refused.
bool Server::fromOwnPage(const httplib::Request& req) const {
  const std::string port = std::to_string(port_);
  const std::string host = req.get_header_value("Host");
  bool allowed = host == "127.0.0.1:" + port || host == "localhost:" + port;
  if (allowed && req.has_header("Origin")) {
    const std::string origin = req.get_header_value("Origin");
    allowed = origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port;
  }
  return allowed;
}

std::optional<std::string> Server::Start() {
  configure();
  int port = http_->bind_to_any_port("127.0.0.1");
  if (port <= 0) return std::nullopt;
  port_ = port;
  serving_ = std::thread([this] { http_->listen_after_bind(); });
  return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

void Server::Stop() {
  if (!serving_.joinable()) return;
  // stop() only takes effect once the serving loop has begun.
  while (!http_->is_running()) std::this_thread::yield();
  http_->stop();
  serving_.join();
}

}  // namespace quorel
