// TestHttpService: a small scripted HTTP/1.1 service on loopback for the
// tests (a stand-in for the cloud service), on the plain sockets of
// test_net.h.
//
// Each connection is served on a thread of its own, one request after
// another: the request is read (its body by its Content-Length), `answer`
// gives the reply, which is written with its length; the connection is
// kept for the client's next request. The destructor stops accepting,
// waits for the replies being worked out, and closes every connection.
//
// `answer` runs on the connection threads, concurrently with itself.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_http_client.h"
#include "test_net.h"

namespace quorel {

struct ServiceRequest {
  std::string method, path, body;
  TestHeaders fields;

  std::string Header(std::string_view name) const {
    for (const auto& [n, v] : fields) {
      if (SameFieldName(n, name)) return v;
    }
    return "";
  }
};

struct ServiceReply {
  int status = 200;
  std::string body;
  std::string contentType;  // none when empty
  TestHeaders fields;       // more header fields
};

class TestHttpService {
 public:
  using Answer = std::function<ServiceReply(const ServiceRequest&)>;

  explicit TestHttpService(Answer answer) : answer_(std::move(answer)) {
    listener_ = testnet::ListenLoopback(&port_);
    acceptor_ = std::thread([this] { acceptAll(); });
  }
  ~TestHttpService() {
    stopping_ = true;
    acceptor_.join();
    std::lock_guard<std::mutex> lock(mu_);
    for (std::thread& t : connections_) t.join();
    testnet::CloseSocket(listener_);
  }
  TestHttpService(const TestHttpService&) = delete;
  TestHttpService& operator=(const TestHttpService&) = delete;

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  static constexpr std::chrono::milliseconds kPoll{50};

  void acceptAll() {
    while (!stopping_) {
      if (!testnet::ReadableWithin(listener_, kPoll)) continue;
      testnet::Socket s = testnet::AcceptOne(listener_);
      if (s == testnet::kNoSocket) continue;
      std::lock_guard<std::mutex> lock(mu_);
      connections_.emplace_back([this, s] { serve(s); });
    }
  }

  // Waits for more bytes while the service runs; false at the end.
  bool receive(testnet::Socket s, std::string& in) {
    while (!stopping_) {
      if (!testnet::ReadableWithin(s, kPoll)) continue;
      char buf[65536];
      ptrdiff_t n = testnet::ReceiveSome(s, buf, sizeof buf);
      if (n <= 0) return false;
      in.append(buf, static_cast<size_t>(n));
      return true;
    }
    return false;
  }

  void serve(testnet::Socket s) {
    std::string in;
    for (;;) {
      size_t headEnd;
      while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
        if (!receive(s, in)) return testnet::CloseSocket(s);
      }
      ServiceRequest request;
      const std::string head = in.substr(0, headEnd + 2);
      in.erase(0, headEnd + 4);
      const size_t firstSpace = head.find(' ');
      const size_t secondSpace = head.find(' ', firstSpace + 1);
      request.method = head.substr(0, firstSpace);
      request.path = head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
      request.fields = FieldsOf(head);
      const std::string length = request.Header("Content-Length");
      const size_t bodyBytes = length.empty() ? 0 : std::stoul(length);
      while (in.size() < bodyBytes) {
        if (!receive(s, in)) return testnet::CloseSocket(s);
      }
      request.body = in.substr(0, bodyBytes);
      in.erase(0, bodyBytes);

      const ServiceReply reply = answer_(request);
      std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\n";
      if (!reply.contentType.empty()) out += "Content-Type: " + reply.contentType + "\r\n";
      for (const auto& [name, value] : reply.fields) out += name + ": " + value + "\r\n";
      out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
      for (std::string_view rest = out; !rest.empty();) {
        ptrdiff_t n = testnet::SendSome(s, rest);
        if (n <= 0) return testnet::CloseSocket(s);
        rest.remove_prefix(static_cast<size_t>(n));
      }
    }
  }

  const Answer answer_;
  int port_ = 0;
  testnet::Socket listener_ = testnet::kNoSocket;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<std::thread> connections_;  // guarded by mu_
};

}  // namespace quorel
