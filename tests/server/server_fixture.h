// A real server on loopback for API tests: its own store, the built-in page
// files, and a sync trigger that records each request for a run together
// with the outbox keys at that moment; a client for ordinary requests, and
// RawConnection (test_http_client.h) for the bytes that a client would not
// send.
#pragma once

#include <gtest/gtest.h>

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
#include "test_http_client.h"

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

class ServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<std::string> root = server_.Start();
    ASSERT_TRUE(root.has_value());
    root_ = *root;
    Reconnect();
  }

  // A new client, on a new connection.
  void Reconnect() { client_ = std::make_unique<TestHttpClient>(server_.port()); }

  TestResult Send(const std::string& method, const std::string& path, const std::string& body = "",
                  const TestHeaders& headers = {}) {
    return client_->Send(method, path, body, headers, "application/json");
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
  std::unique_ptr<TestHttpClient> client_;
};

}  // namespace quorel
