// This platform's sync transport (libcurl on Linux, WinHTTP on Windows)
// against a small service on loopback: what a request carries, and the
// answers it takes as none.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "sync/sync_client.h"

namespace quorel {
namespace {

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http_.Post("/ack", [this](const httplib::Request& req, httplib::Response& res) {
      ++acks_;
      body_ = req.body;
      contentType_ = req.get_header_value("Content-Type");
      userAgent_ = req.get_header_value("User-Agent");
      res.set_content(R"({"ok":true})", "application/json");
    });
    http_.Post("/moved", [](const httplib::Request&, httplib::Response& res) {
      res.status = 307;
      res.set_header("Location", "/ack");
    });
    http_.Post("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content(R"({"ok":true})", "application/json");
    });
    // A client that keeps its connection open (WinHTTP pools it past the
    // session's end) holds the stop back no longer than this.
    http_.set_keep_alive_timeout(1);
    port_ = http_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { http_.listen_after_bind(); });
    while (!http_.is_running()) std::this_thread::yield();
  }
  void TearDown() override {
    http_.stop();
    thread_.join();
  }
  std::string URL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  httplib::Server http_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<int> acks_{0};
  std::string body_, contentType_, userAgent_;
  std::unique_ptr<Transport> transport_ = MakeSystemTransport();
};

TEST_F(TransportTest, PostsTheJSONAndReturnsTheAnswer) {
  const std::string body = R"({"changes":[],"note":"Réparé — تم"})";
  std::optional<std::string> answer = transport_->PostJSON(URL("/ack"), body);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, R"({"ok":true})");
  EXPECT_EQ(body_, body);
  EXPECT_EQ(contentType_, "application/json");
  EXPECT_EQ(userAgent_, kSyncUserAgent);
  // The same transport serves the next run.
  EXPECT_TRUE(transport_->PostJSON(URL("/ack"), "{}").has_value());
  EXPECT_EQ(acks_, 2);
}

TEST_F(TransportTest, RedirectsAreNotFollowedAndOtherStatusesAreNoAnswer) {
  EXPECT_FALSE(transport_->PostJSON(URL("/moved"), "{}").has_value());
  EXPECT_FALSE(transport_->PostJSON(URL("/missing"), "{}").has_value());
  EXPECT_EQ(acks_, 0);
}

TEST_F(TransportTest, PlainHttpToATlsAddressIsNoAnswer) {
  // The service speaks plain HTTP: a TLS handshake with it fails.
  std::string url = URL("/ack");
  url.replace(0, 4, "https");
  EXPECT_FALSE(transport_->PostJSON(url, "{}").has_value());
  EXPECT_EQ(acks_, 0);
}

}  // namespace
}  // namespace quorel
