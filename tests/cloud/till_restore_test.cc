// A till restored from the real service: one till pushes its shop, another
// lists the account's tills and pulls that shop through its own API, then
// syncs without sending any pulled repair back; and every refusal on the
// way leaves the restoring till's data as it was.
#include <gtest/gtest.h>

#include "cloud_fixture.h"
#include "server/server.h"
#include "server/static_files.h"
#include "server/ui_files.h"
#include "store/store.h"
#include "sync/cloud_restore.h"
#include "sync/sync_client.h"
#include "sync/sync_trigger.h"

namespace quorel::cloud {
namespace {

class NoSync : public SyncTrigger {
 public:
  void RequestRun() override {}
};

// A till in memory: its store, its sync client and its server, all
// speaking to the service at `base`.
struct Till {
  // Members are built in declaration order, not in the order listed here, so store, status,
  // trigger, files and both transports already exist when sync, cloud and server are built from
  // them. Each token lambda reads the store when it is called, so a token stored later (by
  // SetAccountToken or by a restore) is the one sent.
  Till(const std::string& base, const std::string& fingerprint)
      : sync(
            store, status, base, fingerprint, [this] { return store.AccountToken(); }, *transport),
        cloud(
            base, fingerprint, [this] { return store.AccountToken(); }, *restoreTransport),
        server(store, files, trigger, status, nullptr, false, &cloud) {}

  // Goes to this till's own server on its own port, so Start() must have succeeded first.
  TestResult Post(const std::string& path, const JSON& body) {
    return TestHttpClient(server.port()).Post(path, body.dump(), "application/json");
  }

  Store store{nullptr};
  SyncStatus status;
  NoSync trigger;
  StaticFiles files{UiFiles()};
  std::unique_ptr<Transport> transport = MakeSystemTransport();
  // The restore client gets a transport of its own, built with kCloudRestoreLimits instead of the
  // defaults the sync client's transport uses.
  std::unique_ptr<Transport> restoreTransport = MakeSystemTransport(kCloudRestoreLimits);
  // These three must stay below the members they take references to, or they would be built from
  // members that do not exist yet.
  SyncClient sync;
  CloudRestore cloud;
  Server server;
};

class TillRestoreTest : public CloudTest {
 protected:
  // The loopback service the CloudTest fixture runs on port_, shared by every till in a test.
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
};

TEST_F(TillRestoreTest, ASecondTillTakesTheShopAndSendsNothingOfItBack) {
  const std::string token = NewAccountToken();
  Till first(Base(), "fp-first");
  ASSERT_TRUE(first.store.SetAccountToken(token));
  Settings settings = first.store.GetSettings();
  settings.storeName = "Boutique Alger";
  ASSERT_TRUE(first.store.SaveSettings(settings));
  Repair screen;
  screen.customerName = "أحمد بن يوسف";
  screen.deviceModel = "Galaxy S9";
  screen.price = 4500;
  const Repair kept = *first.store.CreateRepair(screen);
  // A payment of 2000 against a price of 4500, so a restored amountPaid of 2000 shows the payment
  // came across and not only the repair.
  ASSERT_TRUE(first.store.RecordPayment(kept.id, {std::nullopt, 2000, "", ""}).repair);
  // Created and then deleted, so the push carries a deleted record that must stay deleted after
  // the restore.
  const Repair gone = *first.store.CreateRepair({});
  ASSERT_TRUE(first.store.DeleteRepair(gone.id));
  // The first till must have pushed everything before the second looks; an empty lastError and no
  // pending changes confirm it.
  first.sync.syncOnce();
  ASSERT_EQ(first.status.Report().lastError, "");
  ASSERT_EQ(first.store.PendingCount(), 0u);

  Till second(Base(), "fp-second");
  // A repair of the second till's own, made before the restore, to show that the restore replaces
  // its data rather than merging into it.
  const Repair own = *second.store.CreateRepair({});
  ASSERT_TRUE(second.server.Start());

  // The token travels in the body because the second till has none stored yet.
  TestResult tills = second.Post("/api/cloud/tills", {{"token", token}});
  ASSERT_TRUE(tills);
  ASSERT_EQ(tills->status, 200) << tills->body;
  JSON listed = BodyOf(tills);
  // Only one till is listed: the second has not pushed anything, and thisTill is false because the
  // fingerprints differ.
  ASSERT_EQ(listed["tills"].size(), 1u) << tills->body;
  EXPECT_EQ(listed["tills"][0]["fingerprint"], "fp-first");
  EXPECT_EQ(listed["tills"][0]["storeName"], "Boutique Alger");
  EXPECT_EQ(listed["tills"][0]["thisTill"], false);

  TestResult restored = second.Post("/api/restore/cloud", {{"token", token}, {"from", "fp-first"}});
  ASSERT_TRUE(restored);
  ASSERT_EQ(restored->status, 200) << restored->body;
  // The answer must not echo the account token back.
  EXPECT_EQ(restored->body.find(token), std::string::npos);

  // The same records, byte for byte, the deleted one still deleted; the
  // till's own repair gone with the data it replaced.
  EXPECT_EQ(*second.store.GetRepairJSON(kept.id), *first.store.GetRepairJSON(kept.id));
  EXPECT_EQ(second.store.GetRepair(kept.id)->amountPaid, 2000);
  ASSERT_TRUE(second.store.GetRepair(gone.id));
  EXPECT_TRUE(second.store.GetRepair(gone.id)->deleted);
  // The repair the second till made before the restore no longer exists.
  EXPECT_FALSE(second.store.GetRepair(own.id));
  EXPECT_EQ(second.store.GetSettings().storeName, "Boutique Alger");
  EXPECT_EQ(second.store.AccountToken(), token);
  // The next reference follows the pulled ones.
  const Repair next = *second.store.CreateRepair({});
  EXPECT_GT(next.reference, kept.reference);
  EXPECT_GT(next.reference, gone.reference);

  // Its first run sends its settings and the one new repair only.
  const long long versionsBefore = Count("SELECT count(*) FROM change_log WHERE account_id = $1",
                                         {std::to_string(AccountOf(token))});
  // The +2 below is the settings and the one new repair; if any pulled repair were sent back, the
  // count would be higher.
  second.sync.syncOnce();
  EXPECT_EQ(second.status.Report().lastError, "");
  EXPECT_EQ(second.store.PendingCount(), 0u);
  EXPECT_EQ(Count("SELECT count(*) FROM change_log WHERE account_id = $1",
                  {std::to_string(AccountOf(token))}),
            versionsBefore + 2);
  // Both tills now report the same store name: the second took it in the restore and pushed it in
  // its own run.
  JSON after = BodyOf(OwnerGet(token, "/api/shop/tills"));
  ASSERT_EQ(after["tills"].size(), 2u);
  for (const JSON& till : after["tills"]) EXPECT_EQ(till["storeName"], "Boutique Alger");
}

TEST_F(TillRestoreTest, RefusalsLeaveTheTillAsItWas) {
  const std::string token = NewAccountToken();
  const std::string revoked = NewAccountToken();
  // A second account whose token is revoked, for the BAD_TOKEN case below.
  RevokeAccount(db(), AccountOf(revoked));
  // A till named fp-shop must exist on the account so that the restores below have something to
  // name with "from".
  ASSERT_EQ(
      Push(token, "fp-shop", {RepairChange(MakeRepair("r1", "2026-12-01T10:00:00Z"))})->status,
      200);

  Till till(Base(), "fp-here");
  const Repair own = *till.store.CreateRepair({});
  ASSERT_TRUE(till.server.Start());
  // Port 1 on the loopback address; the table expects 502 CLOUD_UNREACHABLE for this till.
  Till elsewhere("http://127.0.0.1:1", "fp-here");
  ASSERT_TRUE(elsewhere.server.Start());
  // A plain http address that is not the loopback one; the table expects 400 CLOUD_ADDRESS for it.
  Till unsafe("http://cloud.example", "fp-here");
  ASSERT_TRUE(unsafe.server.Start());

  struct Case {
    const char* name;
    Till& till;
    const char* path;
    JSON body;
    int status;
    const char* error;
  };
  // A missing "from" gets the same UNKNOWN_TILL as a fingerprint the account does not have, and a
  // missing token gets EMPTY_TOKEN whether the call lists tills or restores.
  const Case cases[] = {
      {"no token", till, "/api/restore/cloud", {{"from", "fp-shop"}}, 400, "EMPTY_TOKEN"},
      {"no token to list with", till, "/api/cloud/tills", JSON::object(), 400, "EMPTY_TOKEN"},
      {"unknown token",
       till,
       "/api/restore/cloud",
       {{"token", "nope"}, {"from", "fp-shop"}},
       400,
       "BAD_TOKEN"},
      {"revoked token", till, "/api/cloud/tills", {{"token", revoked}}, 400, "BAD_TOKEN"},
      {"unknown till",
       till,
       "/api/restore/cloud",
       {{"token", token}, {"from", "fp-none"}},
       400,
       "UNKNOWN_TILL"},
      {"no till named", till, "/api/restore/cloud", {{"token", token}}, 400, "UNKNOWN_TILL"},
      {"service away",
       elsewhere,
       "/api/restore/cloud",
       {{"token", token}, {"from", "fp-shop"}},
       502,
       "CLOUD_UNREACHABLE"},
      {"plain http elsewhere",
       unsafe,
       "/api/cloud/tills",
       {{"token", token}},
       400,
       "CLOUD_ADDRESS"},
  };
  // ASSERT stops at the first call that gets no answer; a wrong status or error only records a
  // failure and the loop goes on.
  for (const Case& c : cases) {
    TestResult answer = c.till.Post(c.path, c.body);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, c.status) << c.name << ": " << answer->body;
    EXPECT_EQ(BodyOf(answer)["error"], c.error) << c.name;
  }
  // After every refusal the till still holds its single repair and still has no token, so no
  // refused call replaced data or stored the token it was given.
  EXPECT_TRUE(till.store.GetRepair(own.id));
  EXPECT_EQ(till.store.ListRepairs().size(), 1u);
  EXPECT_EQ(till.store.AccountToken(), "");
}

}  // namespace
}  // namespace quorel::cloud
