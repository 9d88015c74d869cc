// The changes a request makes to one repair: patch, status, payment and
// cost, through the store, with its clock and identifiers fixed.
#include "model/repair_rules.h"

#include <gtest/gtest.h>

#include "json/json_reader.h"
#include "model/vocabulary.h"
#include "store/store.h"
#include "store/test_persistence.h"

namespace quorel {
namespace {

// A store whose clock reads kNow and whose ids count up from "r_1", holding
// one repair `before` under "r_0".
class Changes {
 public:
  // Every stamp the store writes during a change must equal this text: receivedAt,
  // statusChangedAt, updatedAt and addedAt.
  static constexpr char kNow[] = "2026-12-15T11:00:00Z";
  // The given repair is forced to id "r_0" and kept in the state before the store opens. The id
  // source counts up this object's ids_, so the first new line or cost gets "r_1", the next "r_2".
  explicit Changes(Repair before = {}) {
    State state;
    before.id = "r_0";
    state.repairs["r_0"] = KeepRepair(before);
    store_ =
        std::make_unique<Store>(std::make_unique<KeptState>(std::move(state)),
                                StoreSources{[] { return std::string(kNow); },
                                             [this] { return "r_" + std::to_string(++ids_); }});
  }
  Store& store() { return *store_; }
  // Re-reads "r_0" from the store after each change; every test here expects it to exist.
  Repair repair() { return *store_->GetRepair("r_0"); }

 private:
  int ids_ = 0;
  std::unique_ptr<Store> store_;
};

// Builds a repair whose payments list exists even when empty, with amountPaid recomputed from the
// amounts. The cases read {500,300} as a paid total of 800 ("same total appends nothing").
Repair WithPayments(std::vector<int64_t> amounts) {
  Repair r;
  r.payments.emplace();
  for (int64_t a : amounts) r.payments->push_back({"p", a, "t", ""});
  RecomputeAmountPaid(r);
  return r;
}

// Each case names the amounts already on the repair, the request body, and the amounts expected
// after those lines, in order.
TEST(PaymentMutationTest, Cases) {
  struct Case {
    const char* name;
    std::vector<int64_t> before;
    std::string body;
    std::vector<int64_t> wantAppended;
    // What the appended line says besides its amount.
    const char* method = "";
    const char* note = "";
    const char* kind = "";
  };
  // "paid" sets a new total, and the difference is appended as a correction: 500+300=800, so paid
  // 2000 appends 1200 and paid 0 appends -800. "amount" is appended as given, with no kind. A paid
  // that is text or has a fraction counts as 0, so 800 paid gives -800. A null paid falls through
  // to amount. From -10, a total of 9223372036854775807 needs a difference beyond int64, so
  // nothing is appended. A kind in the body is ignored.
  const Case cases[] = {
      {"new total appends the difference",
       {500, 300},
       R"({"paid":2000})",
       {1200},
       "",
       "",
       "correction"},
      {"same total appends nothing", {500, 300}, R"({"paid":800})", {}},
      {"lower total gives money back", {500, 300}, R"({"paid":0})", {-800}, "", "", "correction"},
      {"paid wins over amount", {500}, R"({"paid":700,"amount":50})", {200}, "", "", "correction"},
      {"amount alone", {}, R"({"amount":1500})", {1500}},
      {"negative amount", {1000}, R"({"amount":-200})", {-200}},
      {"zero amount appends nothing", {}, R"({"amount":0})", {}},
      {"paid as text counts as 0", {500, 300}, R"({"paid":"2000"})", {-800}, "", "", "correction"},
      {"paid with a fraction counts as 0",
       {800},
       R"({"paid":1999.5})",
       {-800},
       "",
       "",
       "correction"},
      {"paid null is not given", {800}, R"({"paid":null,"amount":100})", {100}},
      {"empty body", {800}, "", {}},
      {"not json", {800}, "paid=5", {}},
      {"total beyond 64 bits is refused", {-10}, R"({"paid":9223372036854775807})", {}},
      {"method and note go with the line",
       {},
       R"({"amount":1500,"method":"ccp","note":"n° 12"})",
       {1500},
       "ccp",
       "n° 12"},
      {"a refund keeps its method", {2000}, R"({"amount":-500,"method":"cash"})", {-500}, "cash"},
      {"a correction keeps its note",
       {2000},
       R"({"paid":1000,"note":"tapé 2000"})",
       {-1000},
       "",
       "tapé 2000",
       "correction"},
      {"a body cannot mark a line itself", {}, R"({"amount":300,"kind":"correction"})", {300}},
      {"null and empty mean none", {}, R"({"amount":300,"method":null,"note":""})", {300}},
  };
  // A fresh store per case restarts ids at "r_1", which the id checks below rely on.
  for (const Case& c : cases) {
    Changes changes(WithPayments(c.before));
    PaymentReading reading = ReadPaymentBody(c.body);
    // None of these bodies is refused, not even an empty or non-JSON one. Those simply append
    // nothing.
    ASSERT_EQ(reading.refusal, "") << c.name;
    ASSERT_TRUE(changes.store().RecordPayment("r_0", reading.change).saved) << c.name;
    Repair r = changes.repair();
    // The size is checked before indexing the appended lines below, and it also proves zero-change
    // cases appended nothing.
    ASSERT_EQ(r.payments->size(), c.before.size() + c.wantAppended.size()) << c.name;
    int64_t total = 0;
    for (const Payment& p : *r.payments) total += p.amount;
    // After any change the stored total must equal the sum of every line, old and new.
    EXPECT_EQ(r.amountPaid, total) << c.name;
    for (size_t i = 0; i < c.wantAppended.size(); ++i) {
      const Payment& p = (*r.payments)[c.before.size() + i];
      EXPECT_EQ(p.amount, c.wantAppended[i]) << c.name;
      EXPECT_EQ(p.id, "r_" + std::to_string(i + 1)) << c.name;
      EXPECT_EQ(p.receivedAt, Changes::kNow) << c.name;
      EXPECT_EQ(p.method, c.method) << c.name;
      EXPECT_EQ(p.note, c.note) << c.name;
      EXPECT_EQ(p.kind, c.kind) << c.name;
    }
  }
}

// A method or note the till cannot take refuses the whole body: nothing is
// half recorded.
TEST(PaymentMutationTest, RefusedBodies) {
  // One character over the note limit.
  const std::string longNote(kPaymentNoteMaxLength + 1, 'x');
  // Characters, not bytes: 200 Arabic letters are 400 bytes and fit.
  std::string arabicNote;
  // Each "ب" takes two bytes in UTF-8, so this note is at the limit in characters while twice as
  // long in bytes.
  for (size_t i = 0; i < kPaymentNoteMaxLength; ++i) arabicNote += "ب";
  struct Case {
    std::string body;
    std::string_view refusal;
  };
  // Methods must match a known name exactly: another case, a leading space or a non-string is
  // refused. A note must be a string within the limit. The last two bodies must read without
  // refusal.
  const Case cases[] = {
      {R"({"amount":100,"method":"cheque"})", "UNKNOWN_METHOD"},
      {R"({"amount":100,"method":"CASH"})", "UNKNOWN_METHOD"},
      {R"({"amount":100,"method":" cash"})", "UNKNOWN_METHOD"},
      {R"({"amount":100,"method":1})", "UNKNOWN_METHOD"},
      {R"({"amount":100,"method":["cash"]})", "UNKNOWN_METHOD"},
      {R"({"paid":100,"method":"bitcoin"})", "UNKNOWN_METHOD"},
      {R"({"amount":100,"note":5})", "BAD_NOTE"},
      {R"({"amount":100,"note":{"text":"x"}})", "BAD_NOTE"},
      {R"({"amount":100,"note":")" + longNote + R"("})", "BAD_NOTE"},
      {R"({"amount":100,"note":")" + arabicNote + R"("})", ""},
      {R"({"amount":100,"method":"baridimob","note":"x"})", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadPaymentBody(c.body).refusal, c.refusal) << c.body.substr(0, 60);
  }
  // Every listed method must be accepted and copied into the change unchanged.
  for (std::string_view method : kPaymentMethods) {
    PaymentReading reading =
        ReadPaymentBody(R"({"amount":1,"method":")" + std::string(method) + R"("})");
    EXPECT_EQ(reading.refusal, "") << method;
    EXPECT_EQ(reading.change.method, method);
  }
}

TEST(StatusMutationTest, ReasonOnlyWithNotRepaired) {
  Repair before;
  before.statusChangedAt = "old";
  Changes changes(before);
  // Applies a status body to the same repair and re-reads it, so the cases below build on each
  // other.
  auto status = [&](const char* body) {
    changes.store().ChangeStatus("r_0", ReadStatusBody(body));
    return changes.repair();
  };
  // NOT_REPAIRED stores the reason and stamps both the status time and the update time with kNow.
  Repair r = status(R"({"status":"NOT_REPAIRED","reason":"pièce introuvable"})");
  EXPECT_EQ(r.status, "NOT_REPAIRED");
  EXPECT_EQ(r.notRepairedReason, "pièce introuvable");
  EXPECT_EQ(r.statusChangedAt, Changes::kNow);
  EXPECT_EQ(r.updatedAt, Changes::kNow);

  // A reason given with another status is ignored, and the earlier reason stays.
  r = status(R"({"status":"IN_PROGRESS","reason":"ignored"})");
  EXPECT_EQ(r.status, "IN_PROGRESS");
  EXPECT_EQ(r.notRepairedReason, "pièce introuvable");

  // NOT_REPAIRED without a reason resets it to empty. A body with no status leaves status "". Any
  // status text is taken as it stands.
  EXPECT_EQ(status(R"({"status":"NOT_REPAIRED"})").notRepairedReason, "");
  EXPECT_EQ(status(R"({"reason":"x"})").status, "");
  EXPECT_EQ(status(R"({"status":"ANYTHING"})").status, "ANYTHING");
}

TEST(PatchMutationTest, Cases) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<int64_t> wantPrice;
    std::string wantNotes;
  };
  // Price: null clears it, and fractions are cut toward zero, so 1999.99 gives 1999 and -2.5 gives
  // -2. Text, booleans or values beyond int64 leave 500. Notes: "" clears them, while null or a
  // number leaves "old". Keys are case-sensitive, and a non-object or unreadable body changes
  // nothing.
  const Case cases[] = {
      {"null price clears it", R"({"price":null})", std::nullopt, "old"},
      {"fraction is cut toward zero", R"({"price":1999.99})", 1999, "old"},
      {"negative fraction toward zero", R"({"price":-2.5})", -2, "old"},
      {"integer", R"({"price":9000})", 9000, "old"},
      {"price as text leaves it", R"({"price":"1999"})", 500, "old"},
      {"price as boolean leaves it", R"({"price":true})", 500, "old"},
      {"price beyond 64 bits leaves it", R"({"price":1e300})", 500, "old"},
      {"empty notes removes them", R"({"notes":""})", 500, ""},
      {"notes null leave them", R"({"notes":null})", 500, "old"},
      {"notes number leaves them", R"({"notes":3})", 500, "old"},
      {"keys are matched exactly", R"({"Notes":"x","PRICE":1})", 500, "old"},
      {"not an object", R"([1,2])", 500, "old"},
      {"invalid body", R"({"notes":)", 500, "old"},
  };
  for (const Case& c : cases) {
    Repair before;
    before.price = 500;
    before.notes = "old";
    Changes changes(before);
    changes.store().PatchRepair("r_0", ReadPatchBody(c.body));
    Repair r = changes.repair();
    EXPECT_EQ(r.price, c.wantPrice) << c.name;
    EXPECT_EQ(r.notes, c.wantNotes) << c.name;
  }
}

// Only the eight free texts are applied. id, status, amountPaid, deleted and costs in the same
// body must leave the repair untouched.
TEST(PatchMutationTest, TakesTheEightTextsAndNothingElse) {
  Repair r;
  r.id = "r_keep";
  r.status = "QUEUED";
  r.amountPaid = 10;
  ApplyPatch(r, ReadPatchBody(
                    R"({"deviceModel":"A","issue":"B","issue2":"C","issue3":"D",)"
                    R"("customerName":"E","customerPhone":"F","technicianName":"G","notes":"H",)"
                    R"("id":"x","status":"PICKED_UP","amountPaid":5,"deleted":true,"costs":[]})"));
  // Concatenating in field order checks that each text landed in its own field.
  EXPECT_EQ(r.deviceModel + r.issue + r.issue2 + r.issue3 + r.customerName + r.customerPhone +
                r.technicianName + r.notes,
            "ABCDEFGH");
  EXPECT_EQ(r.id, "r_keep");
  EXPECT_EQ(r.status, "QUEUED");
  EXPECT_EQ(r.amountPaid, 10);
  EXPECT_FALSE(r.deleted);
  EXPECT_FALSE(r.costs.has_value());
}

// The price goes through a double: 9007199254740993 is 2^53+1, which a double cannot hold, so it
// becomes 2^53 = 9007199254740992.
TEST(PatchMutationTest, LargeIntegersPassThroughDoublePrecision) {
  Repair r;
  ApplyPatch(r, ReadPatchBody(R"({"price":9007199254740993})"));
  EXPECT_EQ(r.price, 9007199254740992);
}

// A client-sent id and addedAt are ignored. Each cost gets the next store id and kNow, and is
// appended after the existing costs. An empty body still adds a cost, with an empty label and
// amount 0.
TEST(CostMutationTest, GetsAFreshIdAndTheStoresTimeAndIsAppended) {
  Repair before;
  before.costs = std::vector<Cost>{{"r_first", "vis", 50}};
  Changes changes(before);
  changes.store().AddCost("r_0", ReadCostBody(R"({"id":"client","label":"écran","amount":4500,)"
                                              R"("addedAt":"2020-01-01T00:00:00Z"})"));
  changes.store().AddCost("r_0", ReadCostBody(""));
  Repair r = changes.repair();
  ASSERT_EQ(r.costs->size(), 3u);
  EXPECT_EQ((*r.costs)[0].id, "r_first");
  EXPECT_EQ((*r.costs)[1].id, "r_1");
  EXPECT_EQ((*r.costs)[2].id, "r_2");
  EXPECT_EQ((*r.costs)[1].label, "écran");
  EXPECT_EQ((*r.costs)[1].amount, 4500);
  EXPECT_EQ((*r.costs)[2].label, "");
  EXPECT_EQ((*r.costs)[2].amount, 0);
  // The cost already present is not restamped: its empty addedAt stays.
  EXPECT_EQ((*r.costs)[0].addedAt, "");
  EXPECT_EQ((*r.costs)[1].addedAt, Changes::kNow);
  EXPECT_EQ((*r.costs)[2].addedAt, Changes::kNow);
}

}  // namespace
}  // namespace quorel
