// One sync run without a network: the address rules, the answer's reading,
// and the request a run builds.
#include "sync/sync_client.h"

#include <gtest/gtest.h>

#include <tuple>

#include "json/json_reader.h"
#include "model/ids.h"
#include "recording_transport.h"

namespace quorel {
namespace {

// An unset or empty value falls back to kCloudServiceURL; otherwise every trailing slash is
// stripped, so "///" leaves an empty base, which TokenMayTravelTo then refuses.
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

// read tells whether ReadSyncAnswer accepted the body at all, ok and serverTime what it holds. A
// missing ok reads as false and a missing or null serverTime as empty; unknown fields and text
// after the first value are ignored, while a non-object or a wrongly typed ok or serverTime is
// refused.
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

// Store built with a null persistence keeps its state in memory only; store, status and transport
// are shared by every client one test makes.
class SyncRunTest : public ::testing::Test {
 protected:
  // Each call builds a new client over the shared members; the token is captured by copy, so the
  // getter never changes during a run.
  SyncClient Client(std::string base, std::string token = "tok-1") {
    return SyncClient(
        store, status, std::move(base), std::string(64, 'f'), [token] { return token; }, transport);
  }
  Store store{nullptr};
  SyncStatus status;
  RecordingTransport transport;
};

// Empty token, empty base, and plain http off loopback are each stopped before the transport, and
// the one change stays pending.
TEST_F(SyncRunTest, NoTokenOrNoSafeAddressMeansNoRequest) {
  store.CreateRepair({});
  Client("https://cloud.example", "").syncOnce();
  Client("", "tok").syncOnce();
  Client("http://cloud.example", "tok").syncOnce();
  Client("http://10.1.2.3", "tok").syncOnce();
  EXPECT_TRUE(transport.calls.empty());
  EXPECT_EQ(store.PendingChanges().size(), 1u);
}

// AcknowledgeSync with an empty list only sets the cursor to c-0, leaving the new repair pending.
// The body lists its keys in alphabetical order (changes, fingerprint, since, token), embeds the
// repair as the store renders it, and sends the cursor as "since".
TEST_F(SyncRunTest, BuildsTheRequestAndClearsOnAcknowledgement) {
  Repair r = *store.CreateRepair({});
  store.AcknowledgeSync({}, "c-0");
  transport.reply = {200, R"({"ok":true,"serverTime":"c-1"})"};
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

// Each of these replies still costs one request, as the final count checks, but none is taken as
// an acknowledgement: the change stays and the cursor stays c-0.
TEST_F(SyncRunTest, FailedRunsChangeNothing) {
  store.CreateRepair({});
  store.AcknowledgeSync({}, "c-0");
  const TransportAnswer replies[] = {
      {},  // transport failure, time-out or an answer past the limit
      {401, ""},
      {503, ""},
      {200, R"({"ok":false,"serverTime":"c-9"})"},
      {200, R"({"serverTime":"c-9"})"},
      {200, R"({"ok":true,"serverTime":9})"},
      {200, "garbage"},
  };
  for (const TransportAnswer& reply : replies) {
    transport.reply = reply;
    Client("https://cloud.example").syncOnce();
    EXPECT_EQ(store.PendingChanges().size(), 1u) << reply.status << " " << reply.body;
    EXPECT_EQ(store.SyncCursor(), "c-0") << reply.status << " " << reply.body;
  }
  EXPECT_EQ(transport.calls.size(), std::size(replies));
}

// With nothing pending a run still posts an empty changes array, so the cursor can advance to c-2.
TEST_F(SyncRunTest, EmptyOutboxStillSendsAndMovesTheCursor) {
  transport.reply = {200, R"({"ok":true,"serverTime":"c-2"})"};
  Client("http://localhost:1").syncOnce();
  ASSERT_EQ(transport.calls.size(), 1u);
  EXPECT_EQ(transport.calls[0].second.rfind("{\"changes\":[],\"fingerprint\":", 0), 0u);
  EXPECT_EQ(store.SyncCursor(), "c-2");
}

// Each case gets a fresh store and a status already holding an earlier success. Failures map to
// UNREACHABLE (no answer, 503, 429), REFUSED (400, 401 and unusable 200 bodies) or ADDRESS
// (refused base, also leaving configured false); a missing token sets no error.
TEST_F(SyncRunTest, EachRunLeavesItsOutcomeInTheStatus) {
  // An earlier acknowledged run at a known time, so a kept time is told
  // apart from a new one.
  const std::string earlier = "2000-01-01T00:00:00Z";
  struct Case {
    const char* name;
    std::string base;
    std::string token;
    TransportAnswer reply;
    bool configured;
    const char* lastError;
    bool newSuccess;
  };
  const std::string https = "https://cloud.example";
  const TransportAnswer acknowledged = {200, R"({"ok":true,"serverTime":"c-1"})"};
  const Case cases[] = {
      {"no token", https, "", acknowledged, false, "", false},
      {"acknowledged", https, "tok", acknowledged, true, "", true},
      {"acknowledged without time",
       "http://[::1]:9",
       "tok",
       {200, R"({"ok":true})"},
       true,
       "",
       true},
      {"transport failure", https, "tok", {}, true, "UNREACHABLE", false},
      {"service down", https, "tok", {503, ""}, true, "UNREACHABLE", false},
      {"service busy", https, "tok", {429, ""}, true, "UNREACHABLE", false},
      {"token refused", https, "tok", {401, ""}, true, "REFUSED", false},
      {"body refused", https, "tok", {400, ""}, true, "REFUSED", false},
      {"ok false",
       https,
       "tok",
       {200, R"({"ok":false,"serverTime":"c-1"})"},
       true,
       "REFUSED",
       false},
      {"ok missing", https, "tok", {200, R"({"serverTime":"c-1"})"}, true, "REFUSED", false},
      {"unreadable", https, "tok", {200, "<html>busy</html>"}, true, "REFUSED", false},
      {"plain http elsewhere", "http://cloud.example", "tok", acknowledged, false, "ADDRESS",
       false},
      {"no address", "", "tok", acknowledged, false, "ADDRESS", false},
  };
  for (const Case& c : cases) {
    Store fresh(nullptr);
    SyncStatus freshStatus;
    freshStatus.RecordAcknowledged(earlier);
    transport.reply = c.reply;
    // before and after bound the run; comparing the strings works because this fixed-width UTC
    // form sorts as time does, e.g. 20 characters in the form 2026-12-15T10:00:00Z.
    const std::string before = NowUTC();
    SyncClient(
        fresh, freshStatus, c.base, std::string(64, 'f'), [&c] { return c.token; }, transport)
        .syncOnce();
    const std::string after = NowUTC();
    SyncReport report = freshStatus.Report();
    EXPECT_EQ(report.configured, c.configured) << c.name;
    EXPECT_EQ(report.lastError, c.lastError) << c.name;
    if (c.newSuccess) {
      EXPECT_GE(report.lastSuccess, before) << c.name;
      EXPECT_LE(report.lastSuccess, after) << c.name;
      EXPECT_EQ(report.lastSuccess.size(), 20u) << c.name;
    } else {
      EXPECT_EQ(report.lastSuccess, earlier) << c.name;
    }
  }
}

// PendingCount follows outbox entries: a repair and a settings save give 2. A failed run sets
// lastError and keeps both; the next acknowledgement, even without serverTime, clears the error,
// sets lastSuccess and empties the outbox.
TEST_F(SyncRunTest, AFailureIsClearedByTheNextSuccessAndPendingFollowsTheOutbox) {
  EXPECT_EQ(store.PendingCount(), 0u);
  store.CreateRepair({});
  store.SaveSettings({});
  EXPECT_EQ(store.PendingCount(), 2u);

  transport.reply = {};
  Client("https://cloud.example").syncOnce();
  EXPECT_EQ(status.Report().lastError, "UNREACHABLE");
  EXPECT_EQ(status.Report().lastSuccess, "");
  EXPECT_EQ(store.PendingCount(), 2u);

  transport.reply = {200, R"({"ok":true})"};
  Client("https://cloud.example").syncOnce();
  SyncReport report = status.Report();
  EXPECT_TRUE(report.configured);
  EXPECT_EQ(report.lastError, "");
  EXPECT_EQ(report.lastSuccess.size(), 20u);
  EXPECT_EQ(store.PendingCount(), 0u);
}

// ReportConfiguration decides configured from token and address alone, without a request; seeding
// the opposite value makes every case overwrite it, and lastSuccess and lastError stay empty.
TEST_F(SyncRunTest, ConfigurationIsKnownBeforeAnyRun) {
  const std::tuple<std::string, std::string, bool> cases[] = {
      {"https://cloud.example", "tok", true},
      {"http://127.0.0.1:9", "tok", true},
      {"https://cloud.example", "", false},
      {"http://cloud.example", "tok", false},
      {"", "tok", false},
  };
  for (const auto& [base, token, configured] : cases) {
    Store fresh(nullptr);
    SyncStatus freshStatus;
    freshStatus.SetConfigured(!configured);
    SyncClient(
        fresh, freshStatus, base, std::string(64, 'f'), [token] { return token; }, transport)
        .ReportConfiguration();
    SyncReport report = freshStatus.Report();
    EXPECT_EQ(report.configured, configured) << base << " token " << token.size();
    EXPECT_EQ(report.lastSuccess, "") << base;
    EXPECT_EQ(report.lastError, "") << base;
  }
  EXPECT_TRUE(transport.calls.empty());
}

// A run without a token only tells the status so: once it says so, a run
// would change nothing, and the till asks for none after a change.
TEST_F(SyncRunTest, ARunWouldDoNothingOnlyWithoutATokenOnceTheStatusSaysSo) {
  // WouldDoNothing is true only with no token and a status already showing unconfigured; a token
  // just removed but still shown needs one run to update the status.
  const struct {
    const char* name;
    std::string token;
    bool shownConfigured;
    bool nothingToDo;
  } cases[] = {
      {"no token, shown as such", "", false, true},
      {"token just removed, still shown", "", true, false},
      {"a token", "tok", true, false},
      {"a token not yet shown", "tok", false, false},
  };
  for (const auto& c : cases) {
    Store fresh(nullptr);
    SyncStatus freshStatus;
    freshStatus.SetConfigured(c.shownConfigured);
    SyncClient client(
        fresh, freshStatus, "https://cloud.example", std::string(64, 'f'),
        [token = c.token] { return token; }, transport);
    EXPECT_EQ(client.WouldDoNothing(), c.nothingToDo) << c.name;
    // When it says so, a run indeed leaves the status as it was.
    if (c.nothingToDo) {
      // The run here finds nothing to change, so configured stays false.
      client.syncOnce();
      EXPECT_FALSE(freshStatus.Report().configured) << c.name;
    }
  }
}

}  // namespace
}  // namespace quorel
