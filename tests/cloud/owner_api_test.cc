// The owner's reads and the pull: what each shows, paging and search, the
// day's figures, and that one account never reaches another's rows; the
// rate limits.
#include "cloud_fixture.h"

namespace quorel::cloud {
namespace {

// Every test below starts from a fresh account, so the rows PushShop leaves are the only ones an
// account has.
class OwnerApiTest : public CloudTest {
 protected:
  // Two tills of one account: "fp-1" (Boutique Alger) with three repairs,
  // "fp-2" (Boutique Oran) with one; one of fp-1's is deleted.
  void PushShop(const std::string& token) {
    // Completed and owing 5000 - 3500 = 1500. Its first payment sits one second before midnight
    // UTC, so it counts on the 9th while the second counts on the 10th.
    Repair waiting = MakeRepair("r_a", "2026-12-10T09:00:00Z", "Amine");
    waiting.createdAt = "2026-12-10T08:00:00Z";
    waiting.status = "COMPLETED";
    waiting.price = 5000;
    waiting.payments->push_back({"p1", 2000, "2026-12-09T23:59:59Z", ""});
    waiting.payments->push_back({"p2", 1500, "2026-12-10T10:00:00Z", ""});
    waiting.amountPaid = 3500;
    // In progress and owing 2000 - 500 = 1500. The -500 is money handed back, and it lowers the
    // day's cash. p4 is dated before the repair's createdAt, so cash is counted by payment date,
    // not by the repair's own dates.
    Repair open = MakeRepair("r_b", "2026-12-10T09:00:00Z", "Yacine");
    open.createdAt = "2026-12-10T09:00:00Z";
    open.status = "IN_PROGRESS";
    open.price = 2000;
    open.payments->push_back({"p3", -500, "2026-12-10T11:00:00Z", "rendu"});
    open.payments->push_back({"p4", 1000, "2026-12-10T08:00:00Z", ""});
    open.amountPaid = 500;
    // Deleted: it must drop out of the owner's list, searches and figures. Without that its 9000
    // price and 700 payment would inflate the 10th's numbers. A pull still returns it.
    Repair gone = MakeRepair("r_c", "2026-12-10T12:00:00Z", "Supprimé");
    gone.createdAt = "2026-12-10T10:00:00Z";
    gone.price = 9000;
    gone.payments->push_back({"p5", 700, "2026-12-10T12:00:00Z", ""});
    gone.deleted = true;
    // The settings change travels in the same push as the repairs; the till's store name in every
    // later answer comes from it.
    ASSERT_EQ(Push(token, "fp-1",
                   {SettingsChange("Boutique Alger"), RepairChange(waiting), RepairChange(open),
                    RepairChange(gone)})
                  ->status,
              200);
    // Picked up and fully paid, so it counts as neither open nor waiting, and owes nothing.
    Repair oran = MakeRepair("r_d", "2026-12-10T09:00:00Z", "Karim");
    oran.createdAt = "2026-12-10T07:00:00Z";
    oran.status = "PICKED_UP";
    oran.price = 3000;
    oran.payments->push_back({"p6", 3000, "2026-12-10T13:00:00Z", ""});
    oran.amountPaid = 3000;
    ASSERT_EQ(Push(token, "fp-2", {SettingsChange("Boutique Oran"), RepairChange(oran)})->status,
              200);
  }

  // Keeps the order the server answered in, so comparisons also check the sort.
  std::vector<std::string> Ids(const JSON& list) {
    std::vector<std::string> ids;
    for (const JSON& r : list["repairs"]) ids.push_back(r["id"]);
    return ids;
  }
};

TEST_F(OwnerApiTest, TillsShowTheirShopNameAndWhenTheyWereSeen) {
  const std::string token = NewAccountToken();
  PushShop(token);
  JSON tills = BodyOf(OwnerGet(token, "/api/shop/tills"))["tills"];
  ASSERT_EQ(tills.size(), 2u);
  std::map<std::string, std::string> names;
  for (const JSON& till : tills) {
    names[till["fingerprint"]] = till["storeName"];
    // 20 characters is the length of a "YYYY-MM-DDTHH:MM:SSZ" UTC stamp; that fixed form is also
    // what lets the next line compare times as strings.
    EXPECT_EQ(till["firstSeen"].get<std::string>().size(), 20u);
    EXPECT_LE(till["firstSeen"].get<std::string>(), till["lastSeen"].get<std::string>());
  }
  EXPECT_EQ(names, (std::map<std::string, std::string>{{"fp-1", "Boutique Alger"},
                                                       {"fp-2", "Boutique Oran"}}));
}

TEST_F(OwnerApiTest, RepairsComeNewestFirstWithTheirTillSearchedAndPaged) {
  const std::string token = NewAccountToken();
  PushShop(token);
  JSON all = BodyOf(OwnerGet(token, "/api/shop/repairs"));
  // All updatedAt values are equal, so the order follows createdAt: r_b 09:00, r_a 08:00, r_d
  // 07:00. r_c, created at 10:00, is absent because it is deleted.
  EXPECT_EQ(Ids(all), (std::vector<std::string>{"r_b", "r_a", "r_d"}));
  EXPECT_TRUE(all["next"].is_null());
  EXPECT_EQ(all["repairs"][0]["till"], "fp-1");
  EXPECT_EQ(all["repairs"][2]["till"], "fp-2");
  // repairs[1] is r_a, listed with both of its payments.
  EXPECT_EQ(all["repairs"][1]["payments"].size(), 2u);

  struct Case {
    const char* query;
    std::vector<std::string> ids;
  };
  // Search is case-insensitive ("KARIM", "galaxy") and covers the name, reference, device model
  // and phone ("0550" hits all three live repairs). "%25" arrives as a lone "%", which would match
  // every row if it were treated as a pattern, yet it matches none.
  const Case searches[] = {
      {"yac", {"r_b"}}, {"KARIM", {"r_d"}}, {"TR-r_a", {"r_a"}}, {"galaxy", {"r_b", "r_a", "r_d"}},
      {"supprim", {}},  {"%25", {}},        {"a_b", {}},         {"0550", {"r_b", "r_a", "r_d"}}};
  for (const Case& c : searches) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(Ids(BodyOf(OwnerGet(token, std::string("/api/shop/repairs?q=") + c.query))), c.ids);
  }

  // With limit=2 the first page is r_b and r_a, plus a cursor string for the rest.
  JSON first = BodyOf(OwnerGet(token, "/api/shop/repairs?limit=2"));
  EXPECT_EQ(Ids(first), (std::vector<std::string>{"r_b", "r_a"}));
  ASSERT_TRUE(first["next"].is_string());
  std::string next = first["next"];
  std::string encoded;
  // The cursor contains '|', which is percent-encoded as %7C before it goes back in the query.
  for (char c : next) encoded += c == '|' ? std::string("%7C") : std::string(1, c);
  JSON second = BodyOf(OwnerGet(token, "/api/shop/repairs?limit=2&before=" + encoded));
  EXPECT_EQ(Ids(second), (std::vector<std::string>{"r_d"}));
  EXPECT_TRUE(second["next"].is_null());

  // A limit of zero, a non-number or a negative number is refused rather than clamped.
  for (const char* bad : {"limit=0", "limit=x", "limit=-3"}) {
    EXPECT_EQ(OwnerGet(token, std::string("/api/shop/repairs?") + bad)->status, 400) << bad;
  }
}

// The owner's list drops a device's passcode, but a pull for restoring a till must carry it.
TEST_F(OwnerApiTest, TheOwnersListNeverShowsADevicesPasscode) {
  const std::string token = NewAccountToken();
  Repair repair = MakeRepair("r_s", "2026-12-10T09:00:00Z");
  repair.passcode = "pattern:1-5-9";
  ASSERT_EQ(Push(token, "fp", {RepairChange(repair)})->status, 200);
  TestResult list = OwnerGet(token, "/api/shop/repairs");
  EXPECT_EQ(list->body.find("pattern:1-5-9"), std::string::npos);
  EXPECT_NE(Pull(token, "fp-new", "fp")->body.find("pattern:1-5-9"), std::string::npos);
}

TEST_F(OwnerApiTest, TheDaysFiguresPerTillAndInAll) {
  const std::string token = NewAccountToken();
  PushShop(token);
  struct Case {
    const char* day;
    int64_t alger, oran;
  };
  // Cash by the payments' own dates (UTC); r_c is deleted and counts for nothing.
  const Case days[] = {
      {"2026-12-10", 1500 - 500 + 1000, 3000}, {"2026-12-09", 2000, 0}, {"2026-12-11", 0, 0}};
  for (const Case& c : days) {
    SCOPED_TRACE(c.day);
    JSON summary = BodyOf(OwnerGet(token, std::string("/api/shop/summary?day=") + c.day));
    EXPECT_EQ(summary["day"], c.day);
    ASSERT_EQ(summary["tills"].size(), 2u);
    // The answer's till order is not relied on; each till is found by its fingerprint.
    JSON alger =
        summary["tills"][0]["fingerprint"] == "fp-1" ? summary["tills"][0] : summary["tills"][1];
    JSON oran =
        summary["tills"][0]["fingerprint"] == "fp-1" ? summary["tills"][1] : summary["tills"][0];
    EXPECT_EQ(alger["storeName"], "Boutique Alger");
    EXPECT_EQ(alger["cashReceived"], c.alger);
    EXPECT_EQ(oran["cashReceived"], c.oran);
    // The open, waiting and owed counts describe the current records, so they stay the same
    // whatever day is asked. Alger owes 1500 + 1500 = 3000.
    EXPECT_EQ(alger["openRepairs"], 1);
    EXPECT_EQ(alger["waitingPickup"], 1);
    EXPECT_EQ(alger["balanceOwed"], (5000 - 3500) + (2000 - 500));
    EXPECT_EQ(oran["openRepairs"], 0);
    EXPECT_EQ(oran["balanceOwed"], 0);
    EXPECT_EQ(summary["total"]["cashReceived"], c.alger + c.oran);
    EXPECT_EQ(summary["total"]["openRepairs"], 1);
    EXPECT_EQ(summary["total"]["waitingPickup"], 1);
    EXPECT_EQ(summary["total"]["balanceOwed"], 3000);
  }
  // Month 13, a one-digit month, a word, and trailing characters are all refused.
  for (const char* bad : {"2026-13-01", "2026-1-01", "yesterday", "2026-12-10x"}) {
    TestResult answer = OwnerGet(token, std::string("/api/shop/summary?day=") + bad);
    EXPECT_EQ(answer->status, 400) << bad;
  }
}

TEST_F(OwnerApiTest, APullGivesTheTillsCurrentRecordsAndFollowsARestore) {
  const std::string token = NewAccountToken();
  PushShop(token);
  // "fp-new" restores from "fp-1", so it gets only fp-1's records, never r_d from fp-2.
  JSON pulled = BodyOf(Pull(token, "fp-new", "fp-1"));
  ASSERT_TRUE(pulled["serverTime"].is_string());
  std::vector<std::string> keys;
  for (const JSON& change : pulled["changes"]) {
    keys.push_back(change["kind"].get<std::string>() + ":" + change["localId"].get<std::string>());
    // The change's deleted flag agrees with the one inside its data, which is taken as false when
    // absent.
    EXPECT_EQ(change["deleted"], change["data"].value("deleted", false));
  }
  // The settings first; the deleted repair too, so a restored till keeps it.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"setting:main", "repair:r_a", "repair:r_b", "repair:r_c"}));
  EXPECT_EQ(pulled["changes"][0]["data"]["storeName"], "Boutique Alger");

  // The restored till changes one repair: a pull from it gives its whole
  // shop, that repair as it changed it.
  Repair changed = MakeRepair("r_a", "2026-12-11T09:00:00Z", "Amine B.");
  ASSERT_EQ(Push(token, "fp-new", {RepairChange(changed)})->status, 200);
  JSON again = BodyOf(Pull(token, "fp-third", "fp-new"));
  // Four changes, not one: a pull from fp-new returns fp-1's records as fp-new's own, with its
  // change applied to r_a.
  ASSERT_EQ(again["changes"].size(), 4u);
  EXPECT_EQ(again["changes"][1]["data"]["customerName"], "Amine B.");

  TestResult unknown = Pull(token, "fp-new", "fp-none");
  EXPECT_EQ(unknown->status, 404);
  EXPECT_EQ(BodyOf(unknown)["error"], "UNKNOWN_TILL");
  // A pull body missing fingerprint and from is a bad request, not an unknown till.
  EXPECT_EQ(PostJSON("/api/licensing/pull", "{\"token\":\"" + token + "\"}")->status, 400);
}

TEST_F(OwnerApiTest, OneAccountNeverReachesAnothersRows) {
  const std::string a = NewAccountToken("A");
  const std::string b = NewAccountToken("B");
  PushShop(a);
  // B pushes under A's fingerprints and repair ids.
  Repair intruder = MakeRepair("r_a", "2027-01-01T00:00:00Z", "Intrus");
  // Same fingerprint and repair id as A's, but under B's token, so it must create B's own rows.
  ASSERT_EQ(Push(b, "fp-1", {SettingsChange("Intrus"), RepairChange(intruder)})->status, 200);

  JSON tillsB = BodyOf(OwnerGet(b, "/api/shop/tills"))["tills"];
  ASSERT_EQ(tillsB.size(), 1u);
  EXPECT_EQ(tillsB[0]["storeName"], "Intrus");
  JSON repairsB = BodyOf(OwnerGet(b, "/api/shop/repairs"));
  EXPECT_EQ(Ids(repairsB), std::vector<std::string>{"r_a"});
  EXPECT_EQ(repairsB["repairs"][0]["customerName"], "Intrus");
  // B's repair has no payments, so B's 10th shows no cash even though A's fp-1 took some.
  JSON summaryB = BodyOf(OwnerGet(b, "/api/shop/summary?day=2026-12-10"));
  EXPECT_EQ(summaryB["total"]["cashReceived"], 0);
  // A's fp-2 does not exist for B.
  EXPECT_EQ(BodyOf(Pull(b, "fp-x", "fp-2"))["error"], "UNKNOWN_TILL");
  JSON pulledB = BodyOf(Pull(b, "fp-x", "fp-1"));
  EXPECT_EQ(pulledB["changes"].size(), 2u);
  EXPECT_EQ(pulledB["changes"][1]["data"]["customerName"], "Intrus");

  // A's rows are as A left them.
  JSON repairsA = BodyOf(OwnerGet(a, "/api/shop/repairs?q=amine"));
  ASSERT_EQ(repairsA["repairs"].size(), 1u);
  EXPECT_EQ(repairsA["repairs"][0]["customerName"], "Amine");
  EXPECT_EQ(BodyOf(OwnerGet(a, "/api/shop/tills"))["tills"].size(), 2u);
  // A's 5000 on the 10th is its own 2000 from fp-1 plus 3000 from fp-2, unchanged by B's push.
  EXPECT_EQ(BodyOf(OwnerGet(a, "/api/shop/summary?day=2026-12-10"))["total"]["cashReceived"], 5000);
  EXPECT_EQ(BodyOf(Pull(a, "fp-y", "fp-1"))["changes"][0]["data"]["storeName"], "Boutique Alger");
}

TEST_F(OwnerApiTest, TheOwnersRoutesWantABearerToken) {
  const std::string token = NewAccountToken();
  for (const char* path : {"/api/shop/tills", "/api/shop/repairs", "/api/shop/summary"}) {
    SCOPED_TRACE(path);
    // No header, a bare token, the Basic scheme, and a wrong token all get the same 401 and
    // BAD_TOKEN.
    for (const TestHeaders& headers : {TestHeaders{}, TestHeaders{{"Authorization", token}},
                                       TestHeaders{{"Authorization", "Basic " + token}},
                                       TestHeaders{{"Authorization", "Bearer " + token + "x"}}}) {
      TestResult answer = TestHttpClient(port_).Get(path, headers);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, 401);
      EXPECT_EQ(BodyOf(answer)["error"], "BAD_TOKEN");
    }
    // The header name and the "bearer" scheme are matched case-insensitively. The summary answers
    // even without a day.
    EXPECT_EQ(TestHttpClient(port_).Get(path, {{"authorization", "bearer " + token}})->status, 200);
  }
}

class RateLimitTest : public CloudTest {
 protected:
  // With these limits an address gets five requests and a token three, as the test below spends
  // them.
  RateLimits Limits() const override { return {0.001, 5, 0.001, 3}; }
};

TEST_F(RateLimitTest, EachAddressAndEachTokenHasItsShare) {
  const std::string token = NewAccountToken();
  // Through a proxy on this machine, each client counts as itself.
  auto get = [&](const std::string& client, const std::string& bearer) {
    return TestHttpClient(port_)
        .Get("/api/shop/tills", {{"X-Real-IP", client}, {"Authorization", "Bearer " + bearer}})
        ->status;
  };
  // Three addresses, one token: each address has used one request, while the token has used all
  // three.
  EXPECT_EQ(get("10.0.0.1", token), 200);
  EXPECT_EQ(get("10.0.0.2", token), 200);
  EXPECT_EQ(get("10.0.0.3", token), 200);
  // The token's three are spent, from whatever address.
  EXPECT_EQ(get("10.0.0.4", token), 429);
  const std::string other = NewAccountToken();
  // The same address still has room, so the refusal above came from the token's share.
  EXPECT_EQ(get("10.0.0.4", other), 200);
  // One address's five are spent, whatever the tokens.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(get("10.0.0.9", "qc_none" + std::to_string(i)), 401);
  EXPECT_EQ(get("10.0.0.9", "qc_none9"), 429);
  // Once an address is spent, even the health check, which needs no token, is refused with the
  // JSON error body.
  TestResult refused = TestHttpClient(port_).Get("/api/health", {{"X-Real-IP", "10.0.0.9"}});
  EXPECT_EQ(refused->status, 429);
  EXPECT_EQ(BodyOf(refused), JSON::parse(R"({"ok":false,"error":"RATE_LIMITED"})"));
}

}  // namespace
}  // namespace quorel::cloud
