// This platform's sync transport (libcurl on Linux, WinHTTP on Windows)
// against a small service on loopback: what a request carries, and the
// answers it takes as none or gives without their body.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "sync/sync_client.h"
#include "test_http_service.h"

namespace quorel {
namespace {

class TransportTest : public ::testing::Test {
 protected:
  ServiceReply Answer(const ServiceRequest& req) {
    if (req.method == "POST" && req.path == "/ack") {
      ++acks_;
      std::lock_guard<std::mutex> lock(mu_);
      body_ = req.body;
      contentType_ = req.Header("Content-Type");
      userAgent_ = req.Header("User-Agent");
      return {200, R"({"ok":true})", "application/json", {}};
    }
    if (req.method == "POST" && req.path == "/moved") return {307, "", "", {{"Location", "/ack"}}};
    if (req.method == "POST" && req.path == "/missing") {
      return {404, R"({"ok":true})", "application/json", {}};
    }
    return {404, "", "", {}};
  }
  std::string URL(const std::string& path) const { return service_.base() + path; }

  std::atomic<int> acks_{0};
  std::mutex mu_;
  std::string body_, contentType_, userAgent_;  // guarded by mu_
  TestHttpService service_{[this](const ServiceRequest& req) { return Answer(req); }};
  std::unique_ptr<Transport> transport_ = MakeSystemTransport();
};

TEST_F(TransportTest, PostsTheJSONAndReturnsTheAnswer) {
  const std::string body = R"({"changes":[],"note":"Réparé — تم"})";
  TransportAnswer answer = transport_->PostJSON(URL("/ack"), body);
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"ok":true})");
  EXPECT_EQ(body_, body);
  EXPECT_EQ(contentType_, "application/json");
  EXPECT_EQ(userAgent_, kSyncUserAgent);
  // The same transport serves the next run.
  EXPECT_TRUE(transport_->PostJSON(URL("/ack"), "{}").ok());
  EXPECT_EQ(acks_, 2);
}

TEST_F(TransportTest, AnAnswerPastTheLimitIsNoAnswer) {
  // {"ok":true} is 11 bytes.
  EXPECT_EQ(MakeSystemTransport({std::chrono::seconds(12), 10})->PostJSON(URL("/ack"), "{}").status,
            0);
  TransportAnswer roomy =
      MakeSystemTransport({std::chrono::seconds(12), 11})->PostJSON(URL("/ack"), "{}");
  EXPECT_EQ(roomy.status, 200);
  EXPECT_EQ(roomy.body, R"({"ok":true})");
}

TEST_F(TransportTest, RedirectsAreNotFollowedAndOtherStatusesComeWithoutTheirBody) {
  const TransportAnswer moved = transport_->PostJSON(URL("/moved"), "{}");
  EXPECT_EQ(moved.status, 307);
  EXPECT_EQ(moved.body, "");
  const TransportAnswer missing = transport_->PostJSON(URL("/missing"), "{}");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "");
  EXPECT_EQ(acks_, 0);
}

TEST_F(TransportTest, PlainHttpToATlsAddressIsNoAnswer) {
  // The service speaks plain HTTP: a TLS handshake with it fails.
  std::string url = URL("/ack");
  url.replace(0, 4, "https");
  EXPECT_EQ(transport_->PostJSON(url, "{}").status, 0);
  EXPECT_EQ(acks_, 0);
}

}  // namespace
}  // namespace quorel
