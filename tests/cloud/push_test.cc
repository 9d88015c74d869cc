// The push as tills use it: the acknowledgement's form, what becomes the
// current record, the log of every version, tills by fingerprint, refused
// tokens and bodies, and a whole shop's backlog in one push.
#include <thread>

#include "cloud_fixture.h"

namespace quorel::cloud {
namespace {

// Fixture with a helper that reads one repair's current row straight from the database.
class PushTest : public CloudTest {
 protected:
  // The current record's updatedAt and customer, as a pull gives it back.
  std::pair<std::string, std::string> Current(const std::string& token, const std::string& id) {
    Rows rows = db().Execute(
        "SELECT updated_at, data FROM records WHERE account_id = $1 AND kind = 'repair'"
        " AND local_id = $2",
        {std::to_string(AccountOf(token)), id});
    // A missing record yields a pair of empty strings.
    if (rows.size() == 0) return {};
    JSON data = *ParseFirstValue(rows.Text(0, 1));
    // Returns `updated_at` as the database gives it and `customerName` from the stored JSON.
    return {std::string(rows.Text(0, 0)), data["customerName"].get<std::string>()};
  }
};

TEST_F(PushTest, AnAcknowledgementComesWithTheServiceTimeAndTheTillIsRecorded) {
  const std::string token = NewAccountToken();
  TestResult answer =
      Push(token, "fp-a", {RepairChange(MakeRepair("r_1", "2026-12-01T10:00:00Z"))});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->Header("Content-Type"), "application/json; charset=utf-8");
  JSON body = BodyOf(answer);
  ASSERT_TRUE(body.is_object());
  // The acknowledgement holds exactly two keys, `ok` and `serverTime`.
  EXPECT_EQ(body.size(), 2u);
  EXPECT_EQ(body["ok"], true);
  ASSERT_TRUE(body["serverTime"].is_string());
  const std::string first = body["serverTime"];
  EXPECT_FALSE(first.empty());

  // An empty push (the till's run with nothing pending) is acknowledged
  // too, with a later time.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  JSON again = BodyOf(Push(token, "fp-a", {}));
  EXPECT_EQ(again["ok"], true);
  // The times are compared as strings.
  EXPECT_GT(again["serverTime"].get<std::string>(), first);

  // `last_seen` must have moved past `first_seen` after the second push from "fp-a".
  Rows till = db().Execute(
      "SELECT first_seen < last_seen FROM tills WHERE account_id = $1 AND fingerprint = 'fp-a'",
      {std::to_string(AccountOf(token))});
  // Both pushes used one fingerprint, so exactly one till row exists.
  ASSERT_EQ(till.size(), 1);
  EXPECT_TRUE(till.Bool(0, 0));
}

TEST_F(PushTest, TheCurrentRecordIsTheNewestUpdateWhateverTheOrderOfArrival) {
  struct Case {
    const char* name;
    // Each push: the versions it carries, in order, as (updatedAt, customer).
    std::vector<std::vector<std::pair<const char*, const char*>>> pushes;
    const char* expected;
  };
  const Case cases[] = {
      {"newer after older",
       {{{"2026-12-01T10:00:00Z", "A"}}, {{"2026-12-01T11:00:00Z", "B"}}},
       "B"},
      {"older after newer",
       {{{"2026-12-01T11:00:00Z", "B"}}, {{"2026-12-01T10:00:00Z", "A"}}},
       "B"},
      {"equal: the later received",
       {{{"2026-12-01T10:00:00Z", "A"}}, {{"2026-12-01T10:00:00Z", "B"}}},
       "B"},
      {"repeat of the same",
       {{{"2026-12-01T10:00:00Z", "A"}}, {{"2026-12-01T10:00:00Z", "A"}}},
       "A"},
      {"both in one push, newer first",
       {{{"2026-12-01T11:00:00Z", "B"}, {"2026-12-01T10:00:00Z", "A"}}},
       "B"},
      {"both in one push, equal",
       {{{"2026-12-01T10:00:00Z", "A"}, {"2026-12-01T10:00:00Z", "B"}}},
       "B"},
      {"overlapping runs",
       {{{"2026-12-01T10:00:00Z", "A"}, {"2026-12-01T12:00:00Z", "C"}},
        {{"2026-12-01T11:00:00Z", "B"}}},
       "C"},
  };
  // Each case uses a new account, so "r_x" starts with no history.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string token = NewAccountToken();
    size_t versions = 0;
    for (const auto& push : c.pushes) {
      std::vector<OutgoingChange> changes;
      for (const auto& [updatedAt, customer] : push) {
        changes.push_back(RepairChange(MakeRepair("r_x", updatedAt, customer)));
      }
      // Counts every version sent, repeats included, for the change-log check below.
      versions += changes.size();
      TestResult answer = Push(token, "fp", changes);
      ASSERT_TRUE(answer);
      ASSERT_EQ(answer->status, 200) << answer->body;
    }
    // In "overlapping runs", C (12:00) wins: B (11:00) arrives after it and is older.
    EXPECT_EQ(Current(token, "r_x").second, c.expected);
    // Every version received is kept, repeats included.
    EXPECT_EQ(Count("SELECT count(*) FROM change_log WHERE account_id = $1",
                    {std::to_string(AccountOf(token))}),
              static_cast<long long>(versions));
  }
}

TEST_F(PushTest, PaymentsFollowTheCurrentVersionAndADeletedRepairLeavesTheList) {
  const std::string token = NewAccountToken();
  // First version: price 5000 with one payment of 2000.
  Repair repair = MakeRepair("r_p", "2026-12-01T10:00:00Z");
  repair.price = 5000;
  repair.payments->push_back({"p1", 2000, "2026-12-01T10:00:00Z", ""});
  repair.amountPaid = 2000;
  ASSERT_EQ(Push(token, "fp", {RepairChange(repair)})->status, 200);
  Repair later = repair;
  later.updatedAt = "2026-12-02T10:00:00Z";
  // The later version adds a second payment of 3000, making 5000 paid.
  later.payments->push_back({"p2", 3000, "2026-12-02T10:00:00Z", ""});
  later.amountPaid = 5000;
  // The older version arriving last changes nothing.
  ASSERT_EQ(Push(token, "fp", {RepairChange(later), RepairChange(repair)})->status, 200);
  const std::string account = std::to_string(AccountOf(token));
  // Payments match the later version: two rows summing 5000, not the older single payment.
  EXPECT_EQ(Count("SELECT count(*) FROM payments WHERE account_id = $1", {account}), 2);
  EXPECT_EQ(Count("SELECT sum(amount) FROM payments WHERE account_id = $1", {account}), 5000);

  Repair deleted = later;
  deleted.updatedAt = "2026-12-03T10:00:00Z";
  deleted.deleted = true;
  ASSERT_EQ(Push(token, "fp", {RepairChange(deleted)})->status, 200);
  // Once the repair is deleted, its payments are gone.
  EXPECT_EQ(Count("SELECT count(*) FROM payments WHERE account_id = $1", {account}), 0);
  JSON list = BodyOf(OwnerGet(token, "/api/shop/repairs"));
  EXPECT_TRUE(list["repairs"].empty());
}

TEST_F(PushTest, TheRecordComesBackAsTheTillWroteIt) {
  const std::string token = NewAccountToken();
  // The customer name mixes markup characters and non-ASCII text.
  Repair repair = MakeRepair("r_t", "2026-12-01T10:00:00Z", "Ali <&> \xe2\x80\xa8 علي");
  repair.price = 0;
  repair.passcode = "1234";
  // `written` is the exact JSON text the till sends for this repair.
  const std::string written = RepairJSON(repair);
  ASSERT_EQ(Push(token, "fp", {RepairChange(repair)})->status, 200);
  // A new till fingerprint pulls what "fp" pushed.
  TestResult pulled = Pull(token, "fp-new", "fp");
  ASSERT_TRUE(pulled);
  ASSERT_EQ(pulled->status, 200);
  // The stored bytes must reappear verbatim as the record's `data`, followed by `"deleted":false`.
  EXPECT_NE(pulled->body.find("\"data\":" + written + ",\"deleted\":false"), std::string::npos)
      << pulled->body;
}

TEST_F(PushTest, UnknownOrRevokedTokensAreRefusedAndNothingIsStored) {
  const std::string token = NewAccountToken();
  const int64_t account = AccountOf(token);
  // One accepted push first, so the token is shown to work before it is revoked.
  ASSERT_EQ(Push(token, "fp", {})->status, 200);
  ASSERT_TRUE(RevokeAccount(db(), account));
  for (const std::string& refused :
       {token, std::string("qc_") + std::string(64, '0'), std::string("")}) {
    TestResult answer =
        Push(refused, "fp", {RepairChange(MakeRepair("r_1", "2026-12-01T10:00:00Z"))});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 401);
    EXPECT_EQ(BodyOf(answer), JSON::parse(R"({"ok":false,"error":"BAD_TOKEN"})"));
    TestResult pulled = Pull(refused, "fp2", "fp");
    EXPECT_EQ(pulled->status, 401);
    // A refused token is also refused by pull and by the owner routes.
    EXPECT_EQ(OwnerGet(refused, "/api/shop/tills")->status, 401);
  }
  // The empty push logged nothing and no refused push stored a change, so the log stays empty.
  EXPECT_EQ(Count("SELECT count(*) FROM change_log"
                  " WHERE account_id = $1",
                  {std::to_string(account)}),
            0);
}

TEST_F(PushTest, MalformedBodiesAre400WithAJSONError) {
  const std::string token = NewAccountToken();
  // `t` is the `"token":...` member reused by the bodies below.
  const std::string t = "\"token\":\"" + token + "\"";
  const std::string good = R"({"kind":"repair","localId":"r_1","data":{},"deleted":false})";
  // Each body must be refused. Cases include: not an object, cut short, trailing text, wrong
  // types, a missing `localId` or fingerprint, a NUL in an id, a 300-character fingerprint, 5000
  // levels of nesting, and a byte that is not valid UTF-8.
  const std::string bodies[] = {
      "",
      "not json",
      "[]",
      "{\"changes\":[" + good + "]," + t + ",\"fingerprint\":\"fp\"",  // cut short
      "{\"changes\":[" + good + "]," + t + ",\"fingerprint\":\"fp\"} trailing",
      "{\"changes\":{}," + t + ",\"fingerprint\":\"fp\"}",
      "{\"changes\":[1]," + t + ",\"fingerprint\":\"fp\"}",
      "{\"changes\":[{\"kind\":\"repair\",\"data\":{}}]," + t + ",\"fingerprint\":\"fp\"}",
      "{\"changes\":[{\"kind\":7,\"localId\":\"r\"}]," + t + ",\"fingerprint\":\"fp\"}",
      "{\"changes\":[{\"kind\":\"repair\",\"localId\":\"r\",\"deleted\":\"no\"}]," + t +
          ",\"fingerprint\":\"fp\"}",
      "{\"changes\":[{\"kind\":\"repair\",\"localId\":\"a\\u0000b\"}]," + t +
          ",\"fingerprint\":\"fp\"}",
      "{\"changes\":[]," + t + "}",  // no fingerprint
      "{\"changes\":[]," + t + ",\"fingerprint\":42}",
      "{\"changes\":[]," + t + ",\"fingerprint\":\"" + std::string(300, 'f') + "\"}",
      "{\"changes\":[{\"kind\":\"repair\",\"localId\":\"r\",\"data\":" + std::string(5000, '[') +
          std::string(5000, ']') + "}]," + t + ",\"fingerprint\":\"fp\"}",
      "{\"changes\":[]," + t + ",\"fingerprint\":\"fp\",\"since\":\"\xff\"}",
  };
  for (const std::string& body : bodies) {
    // The trace is limited to 120 characters because some bodies run past 10 KB.
    SCOPED_TRACE(body.substr(0, 120));
    TestResult answer = PostJSON("/api/licensing/sync", body);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400);
    JSON error = BodyOf(answer);
    EXPECT_EQ(error["ok"], false);
    EXPECT_TRUE(error["error"].is_string());
  }
  // Even the body refused only for trailing text stored nothing.
  EXPECT_EQ(Count("SELECT count(*) FROM change_log WHERE account_id = $1",
                  {std::to_string(AccountOf(token))}),
            0);
  // Keys it does not know are passed over, whatever they hold.
  TestResult extra = PostJSON("/api/licensing/sync",
                              "{\"changes\":[{\"kind\":\"repair\",\"localId\":\"r_1\",\"data\":{},"
                              "\"extra\":[1,{\"a\":[]}]}],\"more\":{\"x\":[[]]}," +
                                  t + ",\"fingerprint\":\"fp\"}");
  // Unknown keys, even nested arrays and objects, do not refuse the push.
  EXPECT_EQ(extra->status, 200) << extra->body;
}

TEST_F(PushTest, OtherRoutesAndMethodsAnswerJSON) {
  struct Case {
    const char* method;
    const char* path;
    int status;
  };
  // A wrong method on a known route gives 405, an unknown route 404, and a bad percent escape in
  // the query 400.
  const Case cases[] = {{"GET", "/api/licensing/sync", 405},
                        {"PUT", "/api/licensing/pull", 405},
                        {"POST", "/api/shop/tills", 405},
                        {"GET", "/api/nothing", 404},
                        {"GET", "/api/shop/repairs?q=%zz", 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TestResult answer = TestHttpClient(port_).Send(c.method, c.path);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    // Every one of these errors is still a JSON body with `ok` false.
    EXPECT_EQ(BodyOf(answer)["ok"], false);
  }
}

TEST_F(PushTest, AWholeShopOfAHundredThousandRepairsIsTakenInOnePush) {
  const std::string token = NewAccountToken();
  std::vector<OutgoingChange> changes;
  // One settings change plus 100000 repairs.
  changes.reserve(100001);
  changes.push_back(SettingsChange("Boutique"));
  for (int i = 0; i < 100000; ++i) {
    char id[32];
    // Zero-padded ids. For example, i = 42 gives "r_" followed by 22 zeros and "42".
    std::snprintf(id, sizeof id, "r_%024d", i);
    Repair repair = MakeRepair(id, "2026-12-01T10:00:00Z", "Client " + std::to_string(i));
    repair.notes = std::string(200, 'n');
    repair.price = 4000;
    repair.payments->push_back({"p" + std::to_string(i), 1000, "2026-12-01T10:00:00Z", ""});
    repair.amountPaid = 1000;
    changes.push_back(RepairChange(repair));
  }
  const std::string body = PushBody(token, "fp-big", changes);
  // Over 60 MiB, that is 62914560 bytes.
  EXPECT_GT(body.size(), 60u << 20);
  // Written in one transaction, which takes a while in a sanitized build.
  RawConnection client(port_);
  ASSERT_TRUE(
      client.Send("POST /api/licensing/sync HTTP/1.1\r\nHost: cloud\r\nContent-Type: "
                  "application/json\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body));
  std::optional<RawAnswer> answer = client.ReadAnswer(std::chrono::minutes(10));
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200) << answer->body;
  const std::string account = std::to_string(AccountOf(token));
  // Only the 100000 repairs count as records, while the log holds all 100001 changes.
  EXPECT_EQ(Count("SELECT count(*) FROM records WHERE account_id = $1", {account}), 100000);
  EXPECT_EQ(Count("SELECT count(*) FROM change_log WHERE account_id = $1", {account}), 100001);
  JSON summary = BodyOf(OwnerGet(token, "/api/shop/summary?day=2026-12-01"));
  // 100000 payments of 1000 give 100000000 received. 100000 repairs owing 4000 − 1000 give
  // 300000000.
  EXPECT_EQ(summary["total"]["cashReceived"], 100000000);
  EXPECT_EQ(summary["total"]["balanceOwed"], 300000000);
}

TEST_F(PushTest, BodiesAndHeadsOverTheLimitsAreRefused) {
  // A body announced over the limit is refused before it is read.
  RawConnection big(port_);
  // Announces `kMaxPushBytes` + 1 bytes but sends only "{". A 413 shows the limit was applied from
  // the header alone.
  ASSERT_TRUE(big.Send("POST /api/licensing/sync HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                       std::to_string(kMaxPushBytes + 1) + "\r\n\r\n{"));
  std::optional<RawAnswer> refused = big.ReadAnswer();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 413);
  EXPECT_TRUE(ParseFirstValue(refused->body)->is_object());

  // One 20000-byte header value gives 431.
  TestResult head = TestHttpClient(port_).Send("GET", "/api/shop/tills", "",
                                               {{"X-Long", std::string(20000, 'a')}});
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 431);
  TestResult fields = [&] {
    TestHeaders many;
    // 80 short headers also give 431.
    for (int i = 0; i < 80; ++i) many.emplace_back("X-F" + std::to_string(i), "v");
    return TestHttpClient(port_).Send("GET", "/api/shop/tills", "", many);
  }();
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->status, 431);
}

}  // namespace
}  // namespace quorel::cloud
