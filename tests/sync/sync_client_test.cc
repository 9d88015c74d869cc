// One sync run without a network: the address rules, the answer's reading,
// and the request a run builds.
#include "sync/sync_client.h"

#include <gtest/gtest.h>

#include "store/json_reader.h"

namespace quorel {
namespace {

class RecordingTransport : public Transport {
 public:
  std::optional<std::string> reply;
  std::vector<std::pair<std::string, std::string>> calls;  // url, body
  std::optional<std::string> PostJSON(const std::string& url, const std::string& body) override {
    calls.emplace_back(url, body);
    return reply;
  }
};

TEST(SyncAddressTest, BaseFromTheEnvironment) {
  const std::pair<const char*, std::string> cases[] = {
      {nullptr, kCloudServiceURL},
      {"", kCloudServiceURL},
      {"https://example.test", "https://example.test"},
      {"https://example.test///", "https://example.test"},
      {"http://127.0.0.1:8080/base/", "http://127.0.0.1:8080/base"},
      {"///", ""},
  };
  for (const auto& [value, want] : cases) {
    EXPECT_EQ(ServerBaseURL(value), want) << (value ? value : "(unset)");
  }
}

TEST(SyncAddressTest, WhereTheTokenMayGo) {
  const std::pair<const char*, bool> cases[] = {
      {"https://cloud.example/api/licensing/sync", true},
      {"HTTPS://cloud.example/api", true},
      {"http://127.0.0.1:9/api", true},
      {"http://127.10.0.3/api", true},
      {"http://localhost:8080/api", true},
      {"http://LOCALHOST/api", true},
      {"http://[::1]:8080/api", true},
      {"http://cloud.example/api", false},
      {"http://10.0.0.1/api", false},
      {"http://128.0.0.1/api", false},
      {"http://127.0.0.1.evil.example/api", false},
      {"http://localhost.evil.example/api", false},
      {"http://127.0.0.1@evil.example/api", false},
      {"http://[::2]/api", false},
      {"ftp://127.0.0.1/api", false},
      {"/api/licensing/sync", false},
      {"", false},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(TokenMayTravelTo(url), want) << url;
}

TEST(SyncAnswerTest, Reading) {
  struct Case {
    const char* body;
    bool read;
    bool ok;
    const char* serverTime;
  };
  const Case cases[] = {
      {R"({"ok":true,"serverTime":"2026-12-15T10:00:00.5Z"})", true, true,
       "2026-12-15T10:00:00.5Z"},
      {R"({"ok":true})", true, true, ""},
      {R"({"ok":true,"serverTime":null,"other":[1]})", true, true, ""},
      {R"({"ok":false,"serverTime":"t"})", true, false, "t"},
      {R"({})", true, false, ""},
      {R"({"ok":true} trailing)", true, true, ""},
      {R"({"ok":"true"})", false, false, ""},
      {R"({"ok":1})", false, false, ""},
      {R"({"ok":true,"serverTime":12})", false, false, ""},
      {R"([true])", false, false, ""},
      {"<html>busy</html>", false, false, ""},
      {"", false, false, ""},
  };
  for (const Case& c : cases) {
    std::optional<SyncAnswer> a = ReadSyncAnswer(c.body);
    ASSERT_EQ(a.has_value(), c.read) << c.body;
    if (!a) continue;
    EXPECT_EQ(a->ok, c.ok) << c.body;
    EXPECT_EQ(a->serverTime, c.serverTime) << c.body;
  }
}

class SyncRunTest : public ::testing::Test {
 protected:
  SyncClient Client(std::string base, std::string token = "tok-1") {
    return SyncClient(
        store, std::move(base), [] { return std::string(64, 'f'); }, [token] { return token; },
        transport);
  }
  Store store{"fp", nullptr};
  RecordingTransport transport;
};

TEST_F(SyncRunTest, NoTokenOrNoSafeAddressMeansNoRequest) {
  store.CreateRepair({});
  Client("https://cloud.example", "").syncOnce();
  Client("", "tok").syncOnce();
  Client("http://cloud.example", "tok").syncOnce();
  Client("http://10.1.2.3", "tok").syncOnce();
  EXPECT_TRUE(transport.calls.empty());
  EXPECT_EQ(store.PendingChanges().size(), 1u);
}

TEST_F(SyncRunTest, BuildsTheRequestAndClearsOnAcknowledgement) {
  Repair r = store.CreateRepair({});
  store.SetSyncCursor("c-0");
  transport.reply = R"({"ok":true,"serverTime":"c-1"})";
  Client("https://cloud.example").syncOnce();
  ASSERT_EQ(transport.calls.size(), 1u);
  EXPECT_EQ(transport.calls[0].first, "https://cloud.example/api/licensing/sync");
  EXPECT_EQ(transport.calls[0].second,
            "{\"changes\":[{\"kind\":\"repair\",\"localId\":\"" + r.id + "\",\"data\":" +
                *store.GetRepairJSON(r.id) + ",\"deleted\":false}],\"fingerprint\":\"" +
                std::string(64, 'f') + "\",\"since\":\"c-0\",\"token\":\"tok-1\"}");
  EXPECT_TRUE(store.PendingChanges().empty());
  EXPECT_EQ(store.SyncCursor(), "c-1");
}

TEST_F(SyncRunTest, FailedRunsChangeNothing) {
  store.CreateRepair({});
  store.SetSyncCursor("c-0");
  const std::optional<std::string> replies[] = {
      std::nullopt,  // transport failure, time-out or a status other than 200
      std::string(R"({"ok":false,"serverTime":"c-9"})"),
      std::string(R"({"serverTime":"c-9"})"),
      std::string(R"({"ok":true,"serverTime":9})"),
      std::string("garbage"),
  };
  for (const auto& reply : replies) {
    transport.reply = reply;
    Client("https://cloud.example").syncOnce();
    EXPECT_EQ(store.PendingChanges().size(), 1u) << reply.value_or("(none)");
    EXPECT_EQ(store.SyncCursor(), "c-0") << reply.value_or("(none)");
  }
  EXPECT_EQ(transport.calls.size(), 5u);
}

TEST_F(SyncRunTest, EmptyOutboxStillSendsAndMovesTheCursor) {
  transport.reply = R"({"ok":true,"serverTime":"c-2"})";
  Client("http://localhost:1").syncOnce();
  ASSERT_EQ(transport.calls.size(), 1u);
  EXPECT_EQ(transport.calls[0].second.rfind("{\"changes\":[],\"fingerprint\":", 0), 0u);
  EXPECT_EQ(store.SyncCursor(), "c-2");
}

}  // namespace
}  // namespace quorel
