// The HTTP layer around RouteApi and StaticFiles; see server.h.
#include "server/server.h"

#include <httplib.h>

#include <cctype>
#include <cstdio>
#include <random>
#include <set>

#include "server/api.h"
#include "server/shop_data_api.h"

namespace quorel {
namespace {

constexpr char kJSONType[] = "application/json; charset=utf-8";
// How many of the newest repairs the overview gives whole: the dashboard's
// list of the latest ones.
constexpr size_t kOverviewLatest = 8;
constexpr std::string_view kApiPrefix = "/api/";
const std::set<std::string> kLibraryRoutedMethods = {"GET",   "HEAD",   "POST",   "PUT",
                                                     "PATCH", "DELETE", "OPTIONS"};

// Writes `bytes` as the answer's body, without copying them again.
void SetBody(httplib::Response& res, std::shared_ptr<const std::string> bytes,
             const std::string& contentType) {
  size_t length = bytes->size();
  res.set_content_provider(length, contentType,
                           [bytes](size_t offset, size_t count, httplib::DataSink& sink) {
                             return sink.write(bytes->data() + offset, count);
                           });
}

// The only way an API answer is written: the JSON text and one line feed.
// `afterSent` runs once the answer has left: a changing request asks for a
// sync run then, so that the run never delays the answer.
void writeJSON(httplib::Response& res, int status, std::string json,
               std::function<void()> afterSent = {}) {
  json.push_back('\n');
  res.status = status;
  SetBody(res, std::make_shared<const std::string>(std::move(json)), kJSONType);
  if (afterSent) HttpFront::AfterAnswer(std::move(afterSent));
}

// A file to download: never kept by the browser, and named for saving. The
// name is given twice: plainly, its non-ASCII bytes as "_", for older
// readers, and whole as percent-encoded UTF-8.
void writeFile(httplib::Response& res, const std::string& name, std::string bytes) {
  std::string plain, encoded;
  for (unsigned char c : name) {
    const bool safe = std::isalnum(c) || c == '-' || c == '.' || c == '_';
    plain.push_back(c < 0x80 && c != '"' && c != '\\' ? static_cast<char>(c) : '_');
    if (safe) {
      encoded.push_back(static_cast<char>(c));
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      encoded.append(escape);
    }
  }
  res.status = 200;
  res.set_header("Content-Disposition",
                 "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded);
  res.set_header("Cache-Control", "no-store");
  SetBody(res, std::make_shared<const std::string>(std::move(bytes)), "application/octet-stream");
}

// Whether an If-None-Match header names `etag` (or any tag, with "*"); weak
// tags compare by their opaque part.
bool MatchesTag(const httplib::Request& req, std::string_view etag) {
  auto it = req.headers.find("If-None-Match");
  if (it == req.headers.end()) return false;
  std::string_view list = it->second;
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view tag = list.substr(0, comma);
    while (!tag.empty() && (tag.front() == ' ' || tag.front() == '\t')) tag.remove_prefix(1);
    while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t')) tag.remove_suffix(1);
    if (tag.substr(0, 2) == "W/") tag.remove_prefix(2);
    if (tag == "*" || tag == etag) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// Every answer that carries a tag is kept by the browser but checked again
// each time it is used.
void SetTag(httplib::Response& res, std::string_view etag) {
  res.set_header("ETag", std::string(etag));
  res.set_header("Cache-Control", "no-cache");
}

std::string RandomTagPrefix() {
  std::random_device random;
  char text[18];
  std::snprintf(text, sizeof text, "%08x%08x-", random(), random());
  return text;
}

}  // namespace

// The HTTP library's request handling, without its own connections: it is
// given one complete request at a time by HttpFront.
class Server::Library : public httplib::Server {
 public:
  // Parses the request that `request` reads, routes it and writes the
  // answer. Returns whether the connection may carry another request.
  bool Answer(httplib::Stream& request, bool closeAfter) {
    bool closed = false;
    return process_request(request, closeAfter, closed, nullptr) && !closed;
  }
  // While not answering, the library cuts short the answers it is writing.
  void SetAnswering(bool answering) { svr_sock_ = answering ? 0 : INVALID_SOCKET; }
};

Server::Server(Store& store, const StaticFiles& files, SyncTrigger& sync,
               const SyncStatus& syncStatus, Backups* backups)
    : store_(store),
      files_(files),
      sync_(sync),
      syncStatus_(syncStatus),
      backups_(backups),
      http_(std::make_unique<Library>()),
      front_(
          ReaderLimits{.maxBodyBytes = kMaxBodyBytes},
          // Refused requests have their body dropped unread; the library
          // then answers them 403, by the same rule.
          [this](const RequestHead& head) {
            return fromOwnPage(head.Find("Host"), head.Find("Origin"));
          },
          [this](httplib::Stream& request, bool closeAfter) {
            return http_->Answer(request, closeAfter);
          }),
      listTagPrefix_(RandomTagPrefix()) {}

Server::~Server() { Stop(); }

void Server::configure() {
  httplib::Server& http = *http_;
  // Announced in every answer; HttpFront keeps to them.
  http.set_keep_alive_max_count(10000);
  http.set_keep_alive_timeout(5);
  http.set_payload_max_length(kMaxBodyBytes);

  // The requests come normalised from HttpFront: each has a Content-Length
  // and its whole body, and no Content-Type, so the library applies none of
  // its form rules to the body.
  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (kLibraryRoutedMethods.count(req.method)) return httplib::Server::HandlerResponse::Unhandled;
    handle_(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  // Answers are never served in parts.
  http.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.has_header("Accept-Ranges")) {
      res.headers.erase("Accept-Ranges");
      res.set_header("Accept-Ranges", "none");
    }
  });

  httplib::Server::HandlerWithResponse tooLarge = [](const httplib::Request&,
                                                     httplib::Response& res) {
    if (res.status != 413) return httplib::Server::HandlerResponse::Unhandled;
    writeJSON(res, 413, "{\"error\":\"TOO_LARGE\"}");
    return httplib::Server::HandlerResponse::Handled;
  };
  http.set_error_handler(tooLarge);

  handle_ = [this](const httplib::Request& req, httplib::Response& res) {
    auto header = [&req](const char* name) {
      auto it = req.headers.find(name);
      return it == req.headers.end() ? nullptr : &it->second;
    };
    if (!fromOwnPage(header("Host"), header("Origin"))) {
      writeJSON(res, 403, "{\"error\":\"FORBIDDEN\"}");
      return;
    }
    std::string_view path = req.path;
    if (path == "/api/repairs" && req.method == "GET") {
      answerRepairList(req, res);
      return;
    }
    if (path == "/api/overview" && req.method == "GET") {
      writeJSON(res, 200, store_.OverviewJSON(kOverviewLatest));
      return;
    }
    if (path.substr(0, kApiPrefix.size()) == kApiPrefix) {
      std::string_view rest = path.substr(kApiPrefix.size());
      std::optional<ApiAnswer> shopData = RouteShopDataApi(store_, backups_, req.method, rest,
                                                           req.body, header("X-Backup-Password"));
      ApiAnswer answer = shopData ? std::move(*shopData)
                                  : RouteApi(store_, syncStatus_, req.method, rest, req.body);
      std::function<void()> afterSent;
      if (answer.startsSync) afterSent = [this] { sync_.RequestRun(); };
      if (!answer.fileName.empty()) {
        writeFile(res, answer.fileName, std::move(answer.file));
        return;
      }
      writeJSON(res, answer.status, std::move(answer.json), std::move(afterSent));
      return;
    }
    std::optional<StaticFile> file;
    if (req.method == "GET" || req.method == "HEAD") file = files_.Find(path);
    if (!file) {
      res.status = 404;
      res.set_content("404 page not found\n", "text/plain; charset=utf-8");
      return;
    }
    SetTag(res, file->etag);
    if (MatchesTag(req, file->etag)) {
      res.status = 304;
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

// The list as the store has it, built again only after a change. A list
// built while a change lands may already hold it under the older tag: the
// next check then finds the tag out of date and fetches it again, so a
// change is never hidden behind a 304.
void Server::answerRepairList(const httplib::Request& req, httplib::Response& res) {
  const uint64_t generation = store_.ListVersion();
  const std::string etag = "\"" + listTagPrefix_ + std::to_string(generation) + "\"";
  SetTag(res, etag);
  if (MatchesTag(req, etag)) {
    res.status = 304;
    return;
  }
  std::shared_ptr<const std::string> body;
  {
    std::lock_guard<std::mutex> lock(listMu_);
    if (!list_.body || list_.generation != generation) {
      std::string json = store_.ListRepairsJSON();
      json.push_back('\n');
      list_ = ListAnswer{generation, std::make_shared<const std::string>(std::move(json))};
    }
    body = list_.body;
  }
  res.status = 200;
  // Every client that fetches the list is sent the same text, uncopied; a
  // client still reading it across a change keeps the older text whole.
  res.set_content_provider(body->size(), kJSONType,
                           [body](size_t offset, size_t count, httplib::DataSink& sink) {
                             return sink.write(body->data() + offset, count);
                           });
}

// Only the page served from this address may use the server: a request that
// names another host (DNS rebinding) or comes from another origin is refused.
bool Server::fromOwnPage(const std::string* host, const std::string* origin) const {
  const std::string port = std::to_string(port_);
  bool allowed = host && (*host == "127.0.0.1:" + port || *host == "localhost:" + port);
  if (allowed && origin) {
    allowed = *origin == "http://127.0.0.1:" + port || *origin == "http://localhost:" + port;
  }
  return allowed;
}

std::optional<std::string> Server::Start() {
  configure();
  int port = front_.Listen();
  if (port <= 0) return std::nullopt;
  port_ = port;
  http_->SetAnswering(true);
  if (!front_.Run()) {
    Stop();
    return std::nullopt;
  }
  return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

void Server::Stop() {
  http_->SetAnswering(false);
  front_.Stop();
}

}  // namespace quorel
