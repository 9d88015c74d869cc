// A real server on loopback for API tests: its own store, the built-in page
// files, and a sync trigger that records each request for a run together
// with the outbox keys at that moment. RawConnection sends the bytes that
// an HTTP client would not, and reads the answers as they come.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "server/server.h"
#include "server/static_files.h"
#include "server/ui_files.h"
#include "store/store.h"
#include "test_net.h"

namespace quorel {

class RecordingSync : public SyncTrigger {
 public:
  explicit RecordingSync(Store& store) : store_(store) {}
  void RequestRun() override {
    std::vector<std::string> keys;
    for (const OutgoingChange& change : store_.PendingChanges()) keys.push_back(change.item.Key());
    std::sort(keys.begin(), keys.end());
    std::lock_guard<std::mutex> lock(mu_);
    runs_.push_back(std::move(keys));
  }
  std::vector<std::vector<std::string>> Runs() {
    std::lock_guard<std::mutex> lock(mu_);
    return runs_;
  }
  // The runs, once at least `n` were asked for (the request comes after the
  // answer is written, so it may trail the client by a moment).
  std::vector<std::vector<std::string>> WaitForRuns(size_t n) {
    for (int i = 0; i < 500 && Runs().size() < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Runs();
  }

 private:
  Store& store_;
  std::mutex mu_;
  std::vector<std::vector<std::string>> runs_;
};

// One answer as read off the wire.
struct RawAnswer {
  int status = 0;
  std::string head;  // status line and header fields
  std::string body;
};

// One client connection on loopback. Not thread-safe.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(testnet::ConnectLoopback(port)) {}
  ~RawConnection() {
    if (fd_ != testnet::kNoSocket) testnet::CloseSocket(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ != testnet::kNoSocket; }
  int fd() const { return static_cast<int>(fd_); }

  // Sends all of `bytes`; false once the server has closed or reset.
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ptrdiff_t n = testnet::SendSome(fd_, bytes);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // The next final answer (interim 1xx answers are skipped), its body read
  // by its Content-Length; none when the connection ends or `wait` passes
  // first.
  std::optional<RawAnswer> ReadAnswer(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      size_t headEnd;
      while ((headEnd = pending_.find("\r\n\r\n")) == std::string::npos) {
        if (!receive(deadline)) return std::nullopt;
      }
      RawAnswer answer;
      answer.head = pending_.substr(0, headEnd + 2);
      pending_.erase(0, headEnd + 4);
      if (answer.head.compare(0, 9, "HTTP/1.1 ") != 0) return std::nullopt;
      answer.status = std::atoi(answer.head.c_str() + 9);
      if (answer.status < 200) continue;
      static const std::regex lengthField("\r\ncontent-length: *([0-9]+)\r\n", std::regex::icase);
      std::smatch m;
      size_t length = std::regex_search(answer.head, m, lengthField) ? std::stoul(m[1]) : 0;
      while (pending_.size() < length) {
        if (!receive(deadline)) return std::nullopt;
      }
      answer.body = pending_.substr(0, length);
      pending_.erase(0, length);
      return answer;
    }
  }

  // What the server sends within `wait` that no answer read so far took,
  // until it ends the connection.
  std::string ReceivedWithin(std::chrono::milliseconds wait) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (receive(deadline)) {
    }
    return std::exchange(pending_, std::string());
  }

  // Whether the server ends the connection within `wait`; what it sends
  // until then is dropped.
  bool ClosedWithin(std::chrono::milliseconds wait) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (receive(deadline)) pending_.clear();
    return closed_;
  }

 private:
  // Appends what arrives before `deadline`; false on the end of the
  // connection, an error, or the deadline.
  bool receive(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (!testnet::ReadableWithin(fd_, left)) return false;
    char buf[65536];
    ptrdiff_t n = testnet::ReceiveSome(fd_, buf, sizeof buf);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    pending_.append(buf, static_cast<size_t>(n));
    return true;
  }

  const testnet::Socket fd_;
  std::string pending_;
  bool closed_ = false;
};

// Sends one request on `client`; a body goes as `contentType`.
inline httplib::Result SendRequest(httplib::Client& client, const std::string& method,
                                   const std::string& path, const std::string& body,
                                   httplib::Headers headers, const std::string& contentType) {
  httplib::Request req;
  req.method = method;
  req.path = path;
  req.headers = std::move(headers);
  req.body = body;
  if (!body.empty()) req.set_header("Content-Type", contentType);
  return client.send(req);
}

class ServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<std::string> root = server_.Start();
    ASSERT_TRUE(root.has_value());
    root_ = *root;
    Reconnect();
  }

  // A new client, on a new connection. Generous time-outs: the sanitized
  // build moves large bodies slowly.
  void Reconnect() {
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_.port());
    client_->set_read_timeout(60);
    client_->set_write_timeout(60);
    client_->set_tcp_nodelay(true);
  }

  httplib::Result Send(const std::string& method, const std::string& path,
                       const std::string& body = "", httplib::Headers headers = {}) {
    return SendRequest(*client_, method, path, body, std::move(headers), "application/json");
  }

  // A request's text, Host first, from this machine's own page.
  std::string RequestText(const std::string& method, const std::string& path,
                          const std::string& fields = "", const std::string& body = "") const {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_.port()) +
           "\r\n" + fields + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  // The answer's body with identifiers and timestamps replaced by ID and TS.
  static std::string Normalised(const std::string& body) {
    static const std::regex id("r_[0-9a-f]{24}"), ts(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
    return std::regex_replace(std::regex_replace(body, id, "ID"), ts, "TS");
  }

  Store store_{nullptr};
  StaticFiles files_{UiFiles()};
  RecordingSync sync_{store_};
  SyncStatus syncStatus_;
  Server server_{store_, files_, sync_, syncStatus_};
  std::string root_;
  std::unique_ptr<httplib::Client> client_;
};

}  // namespace quorel
