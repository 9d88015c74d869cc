// HTTP/1.1 clients on loopback for the tests, on the plain sockets of
// test_net.h and independent of the server's own HTTP code.
//
// RawConnection sends whatever bytes a test writes (also what no client
// library would send) and reads the answers as they come. TestHttpClient
// sends ordinary requests as a library client does: its Host, a body with
// its length and type, a new connection for each request unless it keeps
// one alive. Answers are framed by their Content-Length.
//
// Not thread-safe: one thread per connection or client.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_net.h"

namespace quorel {

using TestHeaders = std::vector<std::pair<std::string, std::string>>;

inline bool SameFieldName(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// One answer as read off the wire.
struct RawAnswer {
  int status = 0;
  std::string head;  // status line and header fields
  TestHeaders fields;
  std::string body;

  // The first field named `name`'s value; empty when there is none.
  std::string Header(std::string_view name) const {
    for (const auto& [n, v] : fields) {
      if (SameFieldName(n, name)) return v;
    }
    return "";
  }
};

// The fields of an answer's head (after its status line).
inline TestHeaders FieldsOf(std::string_view head) {
  TestHeaders fields;
  size_t at = head.find("\r\n");
  while (at != std::string_view::npos && at + 2 < head.size()) {
    size_t end = head.find("\r\n", at + 2);
    std::string_view line = head.substr(at + 2, end - at - 2);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      fields.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    at = end;
  }
  return fields;
}

// One client connection on loopback.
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
  // by its Content-Length (none for the answer to a HEAD request); none
  // when the connection ends or `wait` passes first.
  std::optional<RawAnswer> ReadAnswer(std::chrono::milliseconds wait = std::chrono::seconds(10),
                                      bool toHead = false) {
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
      answer.fields = FieldsOf(answer.head);
      const std::string length = answer.Header("Content-Length");
      const size_t bodyBytes = toHead || length.empty() ? 0 : std::stoul(length);
      while (pending_.size() < bodyBytes) {
        if (!receive(deadline)) return std::nullopt;
      }
      answer.body = pending_.substr(0, bodyBytes);
      pending_.erase(0, bodyBytes);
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

  // Whether `text` arrives within `wait`; what arrived up to its end is
  // dropped, the rest kept for the next answer.
  bool Awaits(std::string_view text, std::chrono::milliseconds wait) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    size_t at;
    while ((at = pending_.find(text)) == std::string::npos) {
      if (!receive(deadline)) return false;
    }
    pending_.erase(0, at + text.size());
    return true;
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

using TestResult = std::optional<RawAnswer>;

// A client of the server at 127.0.0.1:`port`. Generous time-outs: the
// sanitized builds move large bodies slowly.
class TestHttpClient {
 public:
  explicit TestHttpClient(int port, bool keepAlive = false) : port_(port), keepAlive_(keepAlive) {}

  // Sends one request; a body goes with its length and `contentType`.
  // `headers` come first, and a Host among them replaces the client's own.
  TestResult Send(const std::string& method, const std::string& path, const std::string& body = "",
                  const TestHeaders& headers = {}, const std::string& contentType = "") {
    std::string request = method + " " + path + " HTTP/1.1\r\n";
    bool hostGiven = false;
    for (const auto& [name, value] : headers) {
      request += name + ": " + value + "\r\n";
      hostGiven = hostGiven || SameFieldName(name, "Host");
    }
    if (!hostGiven) request += "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    request += "Accept: */*\r\nUser-Agent: quorel-tests\r\n";
    if (!keepAlive_) request += "Connection: close\r\n";
    if (!body.empty() && !contentType.empty()) request += "Content-Type: " + contentType + "\r\n";
    if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
      request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    request += "\r\n" + body;

    // A kept connection that the server closed meanwhile is opened again
    // and the request sent once more.
    const bool reused = connection_ != nullptr;
    TestResult answer = exchange(request, method == "HEAD");
    if (!answer && reused) answer = exchange(request, method == "HEAD");
    if (!keepAlive_ || !answer || answer->Header("Connection") == "close") connection_.reset();
    return answer;
  }
  TestResult Get(const std::string& path, const TestHeaders& headers = {}) {
    return Send("GET", path, "", headers);
  }
  TestResult Post(const std::string& path, const std::string& body,
                  const std::string& contentType) {
    return Send("POST", path, body, {}, contentType);
  }
  TestResult Patch(const std::string& path, const std::string& body,
                   const std::string& contentType) {
    return Send("PATCH", path, body, {}, contentType);
  }
  TestResult Delete(const std::string& path) { return Send("DELETE", path); }

 private:
  TestResult exchange(const std::string& request, bool toHead) {
    if (!connection_) connection_ = std::make_unique<RawConnection>(port_);
    // An answer that came before the whole request was taken (a refusal)
    // is read all the same.
    connection_->Send(request);
    TestResult answer = connection_->ReadAnswer(std::chrono::seconds(60), toHead);
    if (!answer) connection_.reset();
    return answer;
  }

  const int port_;
  const bool keepAlive_;
  std::unique_ptr<RawConnection> connection_;
};

}  // namespace quorel
