// A real server on loopback for API tests: its own store, the built-in page
// files, and a sync trigger that records each request for a run together
// with the outbox keys at that moment.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "server/server.h"
#include "server/static_files.h"
#include "server/ui_files.h"
#include "store/store.h"

namespace quorel {

class RecordingSync : public SyncTrigger {
 public:
  explicit RecordingSync(Store& store) : store_(store) {}
  void RequestRun() override {
    std::vector<std::string> keys;
    for (const OutboxItem& item : store_.PendingChanges()) keys.push_back(item.Key());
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
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.headers = std::move(headers);
    req.body = body;
    if (!body.empty()) req.set_header("Content-Type", "application/json");
    return client_->send(req);
  }

  // The answer's body with identifiers and timestamps replaced by ID and TS.
  static std::string Normalised(const std::string& body) {
    static const std::regex id("r_[0-9a-f]{24}"), ts(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
    return std::regex_replace(std::regex_replace(body, id, "ID"), ts, "TS");
  }

  Store store_{"fingerprint", nullptr};
  StaticFiles files_{UiFiles()};
  RecordingSync sync_{store_};
  Server server_{store_, files_, sync_};
  std::string root_;
  std::unique_ptr<httplib::Client> client_;
};

}  // namespace quorel
