// The state decoder: journal-record documents (present and absent keys, the
// outbox's removals, old entries with record copies), the strictness both
// entry points share, and what the store writes (its change records and its
// snapshot) read back whole.
#include "storage/state_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "storage/journal.h"
#include "storage/state_codec.h"
#include "store/store.h"

namespace quorel {
namespace {

// The outbox of a change as "key=kind/localId", "key=removed".
std::vector<std::string> OutboxOf(const StateChange& change) {
  std::vector<std::string> out;
  for (const auto& [key, item] : change.outbox) {
    // A null item in the change's outbox is a removal, so it prints as "key=removed"; otherwise
    // kind and localId are joined with a slash, and an empty localId leaves the text ending in the
    // slash.
    out.push_back(key + "=" + (item ? item->kind + "/" + item->localId : std::string("removed")));
  }
  return out;
}

// Lists the ids in the order the change holds its repairs, so the cases can check both which
// repairs were decoded and where a repeated id ends up.
std::vector<std::string> RepairIDs(const StateChange& change) {
  std::vector<std::string> ids;
  for (const auto& [id, repair] : change.repairs) ids.push_back(id);
  return ids;
}

using Strings = std::vector<std::string>;

// Each case runs one text through DecodeStateChange; a case with no check must be refused, and a
// case with a check must decode and then pass it.
TEST(StateChangeTest, Documents) {
  struct Case {
    const char* name;
    std::string json;
    std::function<void(const StateChange&)> check;  // none: the text is refused
  };
  const std::string oldRepairCopy =
      R"({"id":"r_1","reference":"TR-1001","price":null,"costs":[],"payments":[],)"
      R"("deleted":true})";
  const Case cases[] = {
      {"no keys: everything absent", "{}",
       [](const StateChange& c) {
         // An empty object sets nothing: the number, each State member through Given, the repairs
         // and the outbox all stay absent or empty.
         EXPECT_FALSE(c.number.has_value());
         // Given takes a pointer to a State member and returns an empty optional when the document
         // did not set that member.
         EXPECT_FALSE(c.Given(&State::settings).has_value());
         EXPECT_TRUE(c.repairs.empty());
         EXPECT_FALSE(c.Given(&State::seq).has_value());
         EXPECT_TRUE(c.outbox.empty());
         EXPECT_FALSE(c.Given(&State::syncCursor).has_value());
       }},
      {"a journal record: its number and one changed repair",
       R"({"n":7,"repairs":{"r_1":{"id":"r_1","price":1200,"costs":[{"id":"c","label":"Écran",)"
       R"("amount":900}],"payments":[{"id":"p","amount":-500,"receivedAt":"t","note":"rendu"}]}},)"
       R"("outbox":{"repair:r_1":{"kind":"repair","localId":"r_1","deleted":false}}})",
       [](const StateChange& c) {
         // The record's "n" key becomes the change's number; the other top-level members are
         // absent because the text does not name them.
         EXPECT_EQ(c.number, 7);
         EXPECT_FALSE(c.Given(&State::settings).has_value());
         EXPECT_FALSE(c.Given(&State::seq).has_value());
         EXPECT_FALSE(c.Given(&State::syncCursor).has_value());
         // ASSERT rather than EXPECT, because the next line indexes the first repair and would run
         // past the end if none were decoded.
         ASSERT_EQ(c.repairs.size(), 1u);
         // The repairs are held as (id, Repair) pairs, so .second is the decoded repair itself.
         const Repair& r = c.repairs[0].second;
         EXPECT_EQ(r.id, "r_1");
         EXPECT_EQ(r.price, 1200);
         // Costs are optional: a present list of one element here, checked before it is
         // dereferenced.
         ASSERT_TRUE(r.costs && r.costs->size() == 1);
         EXPECT_EQ((*r.costs)[0].label, "Écran");
         EXPECT_EQ((*r.costs)[0].amount, 900);
         ASSERT_TRUE(r.payments && r.payments->size() == 1);
         // A negative payment amount such as -500 is accepted as it stands.
         EXPECT_EQ((*r.payments)[0].amount, -500);
         EXPECT_EQ((*r.payments)[0].note, "rendu");
         // The entry decodes to kind "repair" and localId "r_1"; its "deleted":false does not
         // appear in this form.
         EXPECT_EQ(OutboxOf(c), Strings{"repair:r_1=repair/r_1"});
       }},
      {"settings, seq and cursor alone",
       R"({"settings":{"storeName":"Atelier","technicians":["Karim",null],"lang":"ar"},)"
       R"("seq":41,"syncCursor":"T5"})",
       [](const StateChange& c) {
         // Only the settings, seq and cursor keys are in this text, so these are given while the
         // repairs and the number stay empty.
         ASSERT_TRUE(c.Given(&State::settings).has_value());
         EXPECT_EQ(c.Given(&State::settings)->storeName, "Atelier");
         // A null inside the technicians list reads as an empty text, so ["Karim",null] becomes
         // {"Karim", ""}.
         EXPECT_EQ(c.Given(&State::settings)->technicians, (Strings{"Karim", ""}));
         // A settings key the text leaves out stays absent rather than becoming an empty list.
         EXPECT_FALSE(c.Given(&State::settings)->deviceModels.has_value());
         EXPECT_EQ(c.Given(&State::settings)->lang, "ar");
         EXPECT_EQ(c.Given(&State::seq), 41);
         EXPECT_EQ(c.Given(&State::syncCursor), "T5");
         EXPECT_TRUE(c.repairs.empty());
         EXPECT_FALSE(c.number.has_value());
       }},
      {"null at the top: absent",
       R"({"n":null,"settings":null,"repairs":null,"seq":null,"outbox":null,"syncCursor":null})",
       [](const StateChange& c) {
         // An explicit null at the top level counts the same as a missing key.
         EXPECT_FALSE(c.number.has_value());
         EXPECT_FALSE(c.Given(&State::settings).has_value());
         EXPECT_FALSE(c.Given(&State::seq).has_value());
         EXPECT_FALSE(c.Given(&State::syncCursor).has_value());
         EXPECT_TRUE(c.repairs.empty());
         EXPECT_TRUE(c.outbox.empty());
       }},
      {"null outbox entry: removed",
       R"({"outbox":{"repair:r_1":null,"setting:main":{"kind":"setting","localId":"main"}}})",
       [](const StateChange& c) {
         // The null entry for "repair:r_1" is kept in the change as a removal, next to the
         // ordinary entry.
         EXPECT_EQ(OutboxOf(c), (Strings{"repair:r_1=removed", "setting:main=setting/main"}));
       }},
      {"older file: entries carry a copy of their record",
       R"({"outbox":{"repair:r_1":{"kind":"repair","localId":"r_1","data":)" + oldRepairCopy +
           R"(,"deleted":true},"setting:main":{"kind":"setting","localId":"main","data":null,)"
           R"("deleted":false}}})",
       [](const StateChange& c) {
         // The "data" copy that older entries carry is skipped: the entries keep only their kind
         // and localId.
         EXPECT_EQ(OutboxOf(c), (Strings{"repair:r_1=repair/r_1", "setting:main=setting/main"}));
         // The copied repair is not turned into a changed repair, so repairs stays empty.
         EXPECT_TRUE(c.repairs.empty());
       }},
      {"a copy's content is not read",
       R"({"outbox":{"k":{"kind":"repair","data":{"price":"12","costs":{"x":[[{}]]}}}}})",
       [](const StateChange& c) { EXPECT_EQ(OutboxOf(c), Strings{"k=repair/"}); }},
      {"a copy that is text", R"({"outbox":{"k":{"data":"x"}}})", nullptr},
      {"a copy that is a list", R"({"outbox":{"k":{"data":[]}}})", nullptr},
      {"number as text", R"({"n":"7"})", nullptr},
      {"number with a fraction", R"({"n":7.5})", nullptr},
      {"seq past 64 bits", R"({"seq":9223372036854775808})", nullptr},
      {"smallest 64-bit seq", R"({"seq":-9223372036854775808})",
       [](const StateChange& c) { EXPECT_EQ(c.Given(&State::seq), INT64_MIN); }},
      {"seq with an exponent", R"({"seq":1e2})", nullptr},
      {"repair as text", R"({"repairs":{"r":"x"}})", nullptr},
      {"cost amount as text", R"({"repairs":{"r":{"costs":[{"amount":"9"}]}}})", nullptr},
      {"payment that is a number", R"({"repairs":{"r":{"payments":[3]}}})", nullptr},
      {"costs as an object", R"({"repairs":{"r":{"costs":{"amount":9}}}})", nullptr},
      {"entry as a number", R"({"outbox":{"k":5}})", nullptr},
      {"deleted as text", R"({"outbox":{"k":{"deleted":"yes"}}})", nullptr},
      {"technicians as text", R"({"settings":{"technicians":"Karim"}})", nullptr},
      {"outbox as a list", R"({"outbox":[]})", nullptr},
      {"repeated key: the later value", R"({"seq":1,"seq":2,"syncCursor":"a","syncCursor":"b"})",
       [](const StateChange& c) {
         // With a repeated key the later value wins: seq 1 then 2 gives 2, cursor "a" then "b"
         // gives "b".
         EXPECT_EQ(c.Given(&State::seq), 2);
         EXPECT_EQ(c.Given(&State::syncCursor), "b");
       }},
      {"repeated key: a wrong type replaced", R"({"seq":"x","seq":3})",
       [](const StateChange& c) { EXPECT_EQ(c.Given(&State::seq), 3); }},
      {"repeated key: a wrong type last", R"({"seq":3,"seq":"x"})", nullptr},
      {"repeated key: null last",
       R"({"seq":3,"seq":null,"syncCursor":"a","syncCursor":null,"settings":{},"settings":null})",
       [](const StateChange& c) {
         // A later null clears an earlier value, so each of the three members ends absent.
         EXPECT_FALSE(c.Given(&State::seq).has_value());
         EXPECT_FALSE(c.Given(&State::syncCursor).has_value());
         EXPECT_FALSE(c.Given(&State::settings).has_value());
       }},
      {"repeated field inside a repair",
       R"({"repairs":{"r":{"price":"x","notes":"a","price":5,"notes":"b","costs":[1],)"
       R"("costs":null}}})",
       [](const StateChange& c) {
         // Inside a repair the later field also wins: "price":"x" is replaced by 5 and so not
         // refused.
         ASSERT_EQ(c.repairs.size(), 1u);
         EXPECT_EQ(c.repairs[0].second.price, 5);
         EXPECT_EQ(c.repairs[0].second.notes, "b");
         // "costs":[1] would be refused, but the later null replaces it and leaves costs absent.
         EXPECT_FALSE(c.repairs[0].second.costs.has_value());
       }},
      {"repeated repair id: first place, later value",
       R"({"repairs":{"b":{"notes":"1"},"a":{},"b":{"notes":"2"}}})",
       [](const StateChange& c) {
         // A repeated repair id keeps the place of its first occurrence ("b" before "a") but takes
         // the later value.
         EXPECT_EQ(RepairIDs(c), (Strings{"b", "a"}));
         // The first pair is "b", holding notes "2" from its second occurrence.
         EXPECT_EQ(c.repairs[0].second.notes, "2");
       }},
      {"repeated outbox key: the later entry", R"({"outbox":{"k":{"kind":"repair"},"k":null}})",
       [](const StateChange& c) { EXPECT_EQ(OutboxOf(c), Strings{"k=removed"}); }},
      {"repeated repairs: only the later map", R"({"repairs":{"a":{},"b":{}},"repairs":{"c":{}}})",
       [](const StateChange& c) { EXPECT_EQ(RepairIDs(c), Strings{"c"}); }},
      {"repeated settings: the later whole",
       R"({"settings":{"phone":"1","lang":"fr"},"settings":{"lang":"ar"}})",
       [](const StateChange& c) {
         EXPECT_EQ(c.Given(&State::settings)->phone, "");
         EXPECT_EQ(c.Given(&State::settings)->lang, "ar");
       }},
      {"unknown keys hold anything",
       R"({"future":{"a":[1,2.5,"x",null,true,{"b":{}}]},"repairs":{"r":{"extra":[{}]}}})",
       [](const StateChange& c) { EXPECT_EQ(RepairIDs(c), Strings{"r"}); }},
      {"nesting at the limit",
       "{\"x\":" + std::string(kMaxJSONDepth - 1, '[') + std::string(kMaxJSONDepth - 1, ']') + "}",
       [](const StateChange& c) { EXPECT_TRUE(c.repairs.empty()); }},
      {"nesting one past the limit",
       "{\"x\":" + std::string(kMaxJSONDepth, '[') + std::string(kMaxJSONDepth, ']') + "}",
       nullptr},
      {"a million brackets inside an unknown key", "{\"x\":" + std::string(1'000'000, '['),
       nullptr},
      {"white space after the value", "{\"seq\":1} \n\t",
       [](const StateChange& c) { EXPECT_EQ(c.Given(&State::seq), 1); }},
      {"text after the value", "{\"seq\":1} x", nullptr},
      {"a second value", "{}{}", nullptr},
      {"cut short", R"({"repairs":{"r":{"notes":"a")", nullptr},
      {"invalid UTF-8 in a text", "{\"syncCursor\":\"a\xff\"}", nullptr},
      {"invalid UTF-8 in an unknown key's text", "{\"x\":\"\xc0\xaf\"}", nullptr},
      {"unpaired escaped surrogate", R"({"syncCursor":"\ud800"})", nullptr},
      {"escapes read as the text they stand for", R"({"syncCursor":"\u003c\u00e9\n\"\\"})",
       [](const StateChange& c) { EXPECT_EQ(c.Given(&State::syncCursor), "<é\n\"\\"); }},
      {"a null document", "null", nullptr},
      {"a list document", "[]", nullptr},
      {"a text document", "\"x\"", nullptr},
      {"empty text", "", nullptr},
  };
  // The cases run in order; a failure in one stops the loop because of the ASSERT below.
  for (const Case& c : cases) {
    // Names the case in every failure message raised inside this iteration.
    SCOPED_TRACE(c.name);
    std::optional<StateChange> change = DecodeStateChange(c.json);
    // Decoding must succeed exactly when the case has a check; ASSERT keeps the dereference below
    // from touching an empty optional.
    ASSERT_EQ(change.has_value(), c.check != nullptr);
    if (c.check) c.check(*change);
  }
}

// The whole state keeps the rules it had when it was read through a tree.
TEST(StateDecoderTest, WholeStateRules) {
  // DecodeState reads a whole state rather than a change, and its rules differ: "n" is an unknown
  // key, a null document is accepted, and a null entry is kept rather than read as a removal.
  struct Case {
    const char* name;
    std::string json;
    std::function<void(const State&)> check;  // none: the text is refused
  };
  const Case cases[] = {
      {"a journal number is an unknown key", R"({"n":"x","seq":2})",
       [](const State& s) { EXPECT_EQ(s.seq, 2); }},
      {"a null document has no keys", "null",
       [](const State& s) {
         // A null document decodes to a default State, so settings texts are empty and no repairs
         // are held.
         EXPECT_EQ(s.settings.refPrefix, "");
         EXPECT_TRUE(s.repairs.empty());
       }},
      {"a null entry is kept as an empty entry", R"({"outbox":{"k":null}})",
       [](const State& s) {
         // The null entry is kept under its key with an empty kind and localId, where a change
         // would treat it as a removal.
         ASSERT_EQ(s.outbox.count("k"), 1u);
         EXPECT_EQ(s.outbox.at("k").kind, "");
         EXPECT_EQ(s.outbox.at("k").localId, "");
       }},
      {"a null repair is kept as an empty repair", R"({"repairs":{"r":null}})",
       [](const State& s) {
         // A whole state keeps repairs in their kept form, so DecodeKept is needed to read one as
         // a Repair.
         ASSERT_EQ(s.repairs.count("r"), 1u);
         EXPECT_FALSE(DecodeKept(s.repairs.at("r")).price.has_value());
       }},
      {"null list elements read as empty ones",
       R"({"repairs":{"r":{"costs":[null],"payments":[null,{"amount":4}]}}})",
       [](const State& s) {
         // A null list element becomes a default element: the null cost reads with amount 0, and
         // the null payment still counts as one of the two.
         const Repair r = DecodeKept(s.repairs.at("r"));
         ASSERT_TRUE(r.costs && r.costs->size() == 1);
         EXPECT_EQ((*r.costs)[0].amount, 0);
         ASSERT_TRUE(r.payments && r.payments->size() == 2);
         EXPECT_EQ((*r.payments)[1].amount, 4);
       }},
      {"repeated repair id: the later repair", R"({"repairs":{"r":{"notes":"1"},"r":{}}})",
       [](const State& s) {
         // A repeated repair id keeps one entry, and the later, empty repair replaces the notes
         // "1".
         ASSERT_EQ(s.repairs.size(), 1u);
         EXPECT_EQ(DecodeKept(s.repairs.at("r")).notes, "");
       }},
      {"repairs out of order", R"({"repairs":{"b":{"notes":"b"},"a":{"notes":"a"}}})",
       [](const State& s) {
         // Repairs out of order are still both found by id, so their order in the text does not
         // matter.
         ASSERT_EQ(s.repairs.size(), 2u);
         EXPECT_EQ(DecodeKept(s.repairs.at("a")).notes, "a");
         EXPECT_EQ(DecodeKept(s.repairs.at("b")).notes, "b");
       }},
      {"a bad repair replaced by a good one",
       R"({"repairs":{"r":{"deleted":1},"r":{"deleted":true}}})",
       [](const State& s) { EXPECT_TRUE(s.repairs.at("r").deleted); }},
      {"a bad repair map replaced by null", R"({"repairs":{"r":{"deleted":1}},"repairs":null})",
       [](const State& s) { EXPECT_TRUE(s.repairs.empty()); }},
      {"a good repair replaced by a bad one",
       R"({"repairs":{"r":{"deleted":true},"r":{"deleted":1}}})", nullptr},
      {"a bad element stays bad", R"({"settings":{"technicians":[1,"a"]}})", nullptr},
  };
  // Same loop as for changes, with DecodeState and a check on the whole State.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<State> state = DecodeState(c.json);
    // Success must match whether the case has a check; ASSERT keeps the dereference below safe
    // from an empty optional.
    ASSERT_EQ(state.has_value(), c.check != nullptr);
    if (c.check) c.check(*state);
  }
}

// What the store handed over: every change record, and the snapshot it
// writes once asked for one.
struct Written {
  // Each text passed to Append, in the order the store passed them.
  std::vector<std::string> records;
  // Set by the test and read through WantsSnapshot; BeginSnapshot clears it, so each setting asks
  // for one snapshot.
  std::atomic<bool> wantSnapshot{false};
  // The last snapshot the store installed with keep set.
  std::string snapshot;
};

// A Persistence that starts the store empty, collects every change record and captures the
// installed snapshot into a Written.
class Recorder : public Persistence {
 public:
  explicit Recorder(Written& out) : out_(out) {}
  // No saved state, so the store starts from nothing and every record it writes is new.
  std::optional<State> Load() override { return std::nullopt; }
  // Appends always succeed, and records keep the order in which they arrive.
  bool Append(const std::vector<std::string>& changes) override {
    out_.records.insert(out_.records.end(), changes.begin(), changes.end());
    return true;
  }
  bool WantsSnapshot() const override { return out_.wantSnapshot; }
  // Clearing the flag here makes WantsSnapshot false once a snapshot has begun.
  void BeginSnapshot() override { out_.wantSnapshot = false; }
  bool WriteSnapshot(std::string_view json) override {
    // Copies the text into a string, since the view need not outlive the call.
    pending_ = json;
    return true;
  }
  bool InstallSnapshot(bool keep) override {
    // Only a kept snapshot reaches Written; with keep false the pending text is dropped and false
    // is returned.
    if (keep) out_.snapshot = pending_;
    return keep;
  }

 private:
  // A reference, so the Written it is built with must outlive this Recorder.
  Written& out_;
  std::string pending_;
};

// Compares a repair field by field, with the expected id in the trace so a failure names the
// repair.
void ExpectSameRepair(const Repair& got, const Repair& want) {
  SCOPED_TRACE(want.id);
  EXPECT_EQ(got.id, want.id);
  EXPECT_EQ(got.reference, want.reference);
  EXPECT_EQ(got.deviceModel, want.deviceModel);
  EXPECT_EQ(got.issue, want.issue);
  EXPECT_EQ(got.issue2, want.issue2);
  EXPECT_EQ(got.issue3, want.issue3);
  EXPECT_EQ(got.customerName, want.customerName);
  EXPECT_EQ(got.customerPhone, want.customerPhone);
  EXPECT_EQ(got.technicianName, want.technicianName);
  EXPECT_EQ(got.notes, want.notes);
  EXPECT_EQ(got.price, want.price);
  EXPECT_EQ(got.amountPaid, want.amountPaid);
  EXPECT_EQ(got.status, want.status);
  EXPECT_EQ(got.notRepairedReason, want.notRepairedReason);
  // The presence of costs must match before the lists are dereferenced and compared element by
  // element.
  ASSERT_EQ(got.costs.has_value(), want.costs.has_value());
  if (want.costs) {
    // Equal sizes are asserted first so the loop never indexes past the end of got.
    ASSERT_EQ(got.costs->size(), want.costs->size());
    for (size_t i = 0; i < want.costs->size(); ++i) {
      EXPECT_EQ((*got.costs)[i].id, (*want.costs)[i].id);
      EXPECT_EQ((*got.costs)[i].label, (*want.costs)[i].label);
      EXPECT_EQ((*got.costs)[i].amount, (*want.costs)[i].amount);
    }
  }
  // Payments follow the same rule: presence first, then size, then each element.
  ASSERT_EQ(got.payments.has_value(), want.payments.has_value());
  if (want.payments) {
    ASSERT_EQ(got.payments->size(), want.payments->size());
    for (size_t i = 0; i < want.payments->size(); ++i) {
      EXPECT_EQ((*got.payments)[i].id, (*want.payments)[i].id);
      EXPECT_EQ((*got.payments)[i].amount, (*want.payments)[i].amount);
      EXPECT_EQ((*got.payments)[i].receivedAt, (*want.payments)[i].receivedAt);
      EXPECT_EQ((*got.payments)[i].note, (*want.payments)[i].note);
    }
  }
  EXPECT_EQ(got.createdAt, want.createdAt);
  EXPECT_EQ(got.statusChangedAt, want.statusChangedAt);
  EXPECT_EQ(got.updatedAt, want.updatedAt);
  EXPECT_EQ(got.deleted, want.deleted);
}

// What a store held, taken while it was open.
struct Held {
  Settings settings;
  std::vector<Repair> repairs;
  std::vector<std::string> outbox;  // "key=kind/localId"
  std::string cursor;
};

// Checks a decoded State against what the open store reported: settings, every repair by id, seq,
// outbox and cursor.
void ExpectHolds(const State& state, const Held& want) {
  EXPECT_EQ(state.settings.storeName, want.settings.storeName);
  EXPECT_EQ(state.settings.phone, want.settings.phone);
  EXPECT_EQ(state.settings.address, want.settings.address);
  EXPECT_EQ(state.settings.refPrefix, want.settings.refPrefix);
  EXPECT_EQ(state.settings.deviceModels, want.settings.deviceModels);
  EXPECT_EQ(state.settings.issuePresets, want.settings.issuePresets);
  EXPECT_EQ(state.settings.technicians, want.settings.technicians);
  EXPECT_EQ(state.settings.lang, want.settings.lang);
  // An equal count plus each expected id found once means no repair is missing and none is extra.
  ASSERT_EQ(state.repairs.size(), want.repairs.size());
  for (const Repair& repair : want.repairs) {
    // ASSERT because the next line uses at(), which needs the id to be present.
    ASSERT_EQ(state.repairs.count(repair.id), 1u) << repair.id;
    ExpectSameRepair(DecodeKept(state.repairs.at(repair.id)), repair);
  }
  // seq is expected to equal the number of repairs: the store test creates four, the deleted one
  // included, so seq must be 4.
  EXPECT_EQ(state.seq, static_cast<int64_t>(want.repairs.size()));
  Strings outbox;
  // The outbox is rebuilt in its iteration order and compared with a list sorted by the caller, so
  // state.outbox must come out in key order.
  for (const auto& [key, item] : state.outbox)
    outbox.push_back(key + "=" + item.kind + "/" + item.localId);
  EXPECT_EQ(outbox, want.outbox);
  EXPECT_EQ(state.syncCursor, want.cursor);
}

// A change decodes the repair it changes from the JSON the store keeps.
TEST(DecodeRepairTest, ReadsBackWhatTheWriterWritesAndRefusesAnythingElse) {
  Repair full;
  full.id = "r_1";
  full.reference = "TR-1001";
  // Markup characters and quotes that the writer must escape and the decoder must restore.
  full.issue = "Écran <cassé> & \"rayé\"";
  // U+2028, a line separator that JSON text allows inside a string.
  full.issue2 = "a\u2028b";
  // A newline, a control byte and a backslash, each of which has to be escaped in the output.
  full.notes = "line\n\x01 \\ end";
  // The smallest 64-bit price, checking that the extreme value survives the round trip.
  full.price = INT64_MIN;
  full.amountPaid = -5;
  full.status = "DONE";
  full.costs = std::vector<Cost>{{"c1", "Écran", 4500}};
  full.payments = std::vector<Payment>{{"p1", 2000, "2026-12-01T10:00:00Z", "rendu"}};
  full.createdAt = "2026-12-01T09:00:00Z";
  full.deleted = true;
  // Writes the repair with RepairJSON and reads it back with DecodeRepair; every field must match.
  std::optional<Repair> back = DecodeRepair(RepairJSON(full));
  ASSERT_TRUE(back.has_value());
  ExpectSameRepair(*back, full);

  // Texts that are not an object, have a field of the wrong type, or carry trailing text are
  // refused.
  for (const char* text : {"null", "[]", "{\"price\":\"5\"}", "{\"costs\":[1]}", "{} x"}) {
    EXPECT_FALSE(DecodeRepair(text).has_value()) << text;
  }
}

// Records written before the promised day, the warranty link and the
// uncollected days existed read back and are written again byte for byte.
TEST(DecodeRepairTest, OlderRecordsKeepTheirBytes) {
  // The first record has no "deleted" key and the second lacks several keys, so a byte-for-byte
  // rewrite shows the writer emits only the keys each record had, in the same order.
  const std::string older[] = {
      R"({"id":"r_1","reference":"TR-1001","deviceModel":"A52","issue":"Écran",)"
      R"("customerName":"أحمد","customerPhone":"0555123456","warrantyDays":90,"price":null,)"
      R"("amountPaid":0,"status":"DEPOSITED","costs":[],"payments":[],)"
      R"("createdAt":"2026-12-01T09:00:00Z","statusChangedAt":"2026-12-01T09:00:00Z",)"
      R"("updatedAt":"2026-12-01T09:00:00Z"})",
      R"({"id":"r_2","reference":"TR-1002","deviceModel":"","issue":"","price":5,"amountPaid":5,)"
      R"("status":"NOT_REPAIRED","notRepairedReason":"Pièce","costs":[],"payments":[{"id":"p",)"
      R"("amount":5,"receivedAt":"2026-12-01T10:00:00Z"}],"createdAt":"2026-12-01T09:00:00Z",)"
      R"("statusChangedAt":"2026-12-01T09:00:00Z","updatedAt":"2026-12-01T09:00:00Z",)"
      R"("readyMessageAt":"2026-12-01T11:00:00Z","deleted":true})",
  };
  for (const std::string& text : older) {
    std::optional<Repair> back = DecodeRepair(text);
    ASSERT_TRUE(back.has_value()) << text;
    // RepairJSON of the decoded repair must equal the original text exactly.
    EXPECT_EQ(RepairJSON(*back), text);
  }
  // Starting from an older record, the newer fields dueAt and warrantyOf are set and must survive
  // a write and read.
  Repair later = *DecodeRepair(older[0]);
  later.dueAt = "2026-12-05";
  later.warrantyOf = "r_0";
  std::optional<Repair> again = DecodeRepair(RepairJSON(later));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->dueAt, "2026-12-05");
  EXPECT_EQ(again->warrantyOf, "r_0");
}

// Drives a real Store through settings, creations, a deletion, an update and two acknowledgements,
// then checks that both the snapshot and the folded change records rebuild what the store held.
TEST(StateDecoderTest, ReadsBackWhatTheStoreWrites) {
  Written written;
  // The store lives in a unique_ptr so it can be destroyed before the snapshot is read.
  auto store = std::make_unique<Store>(std::make_unique<Recorder>(written));

  Settings settings = store->GetSettings();
  // Angle brackets, an ampersand and quotes in the settings texts exercise the writer's escaping.
  settings.storeName = "Atelier <Amine & fils>";
  settings.phone = "0550 12 34 56";
  settings.address = "12 rue \"Didouche\", Alger";
  settings.refPrefix = "AB";
  settings.deviceModels = Strings{"Samsung A52", "Redmi 9"};
  // An empty list, set on purpose, must stay a present empty list and not become absent.
  settings.issuePresets = Strings{};
  settings.technicians = Strings{"Karim", "كريم"};
  settings.lang = "ar";
  ASSERT_TRUE(store->SaveSettings(settings).has_value());

  Repair full;
  full.deviceModel = "iPhone 11";
  full.issue = "Écran cassé";
  full.issue2 = "Batterie\tfaible";
  full.issue3 = "Caméra\u2028arrière";
  full.customerName = "عمر";
  full.customerPhone = "0661 00 00 00";
  full.technicianName = "Karim";
  full.notes = "line one\nline two \x01 \\ end";
  // The largest 64-bit price, the counterpart of the smallest value used in the round-trip test.
  full.price = INT64_MAX;
  full.status = "NOT_REPAIRED";
  full.notRepairedReason = "Pièce introuvable";
  // A negative cost with an empty label must be written and read back unchanged.
  full.costs = std::vector<Cost>{{"c1", "Écran", 4500}, {"c2", "", -3}};
  full.payments = std::vector<Payment>{{"p1", 2000, "2026-12-01T10:00:00Z", ""},
                                       {"p2", -500, "2026-12-02T10:00:00Z", "rendu"}};
  // One full repair and three empty ones; the ids are kept in creation order for the steps below.
  std::vector<std::string> ids{store->CreateRepair(full)->id, store->CreateRepair({})->id,
                               store->CreateRepair({})->id, store->CreateRepair({})->id};
  ASSERT_TRUE(store->DeleteRepair(ids[2]));
  // Clearing price and costs makes the update write optionals that are absent rather than zero or
  // empty.
  auto unpriced = [](Repair& r) {
    r.price.reset();
    r.costs.reset();
  };
  ASSERT_TRUE(store->UpdateRepair(ids[3], unpriced).saved);
  // The acknowledgement removes one entry, so a change record holds a
  // removal; the next change is followed by a snapshot.
  const std::string acked = "repair:" + ids[1];
  // The acknowledgement must name the version of the pending change for that key; if no pending
  // change matches, the version stays 0.
  uint64_t version = 0;
  for (const OutgoingChange& pending : store->PendingChanges()) {
    if (pending.item.Key() == acked) version = pending.item.version;
  }
  // Acknowledging one repair removes its outbox entry and moves the cursor to "T1".
  ASSERT_TRUE(store->AcknowledgeSync({{acked, version}}, "T1"));
  // Asking for a snapshot only now means the change records already hold the removal before any
  // snapshot is taken.
  written.wantSnapshot = true;
  // An empty list with only a new cursor still makes a change, and the snapshot follows it.
  ASSERT_TRUE(store->AcknowledgeSync({}, "2026-12-15T10:00:00.123Z"));

  // Taken while the store is open, as the expected value for both read-back paths.
  Held held{store->GetSettings(), {}, {}, store->SyncCursor()};
  // All four ids are read back, the deleted one included.
  for (const std::string& id : ids) held.repairs.push_back(*store->GetRepair(id));
  for (const OutgoingChange& pending : store->PendingChanges()) {
    held.outbox.push_back(pending.item.Key() + "=" + pending.item.kind + "/" +
                          pending.item.localId);
  }
  // Sorted so the comparison does not depend on the order PendingChanges returns.
  std::sort(held.outbox.begin(), held.outbox.end());
  ASSERT_EQ(held.outbox.size(), 4u);  // the settings and three repairs
  store.reset();                      // waits for the snapshot

  {
    SCOPED_TRACE("snapshot");
    // The snapshot must decode as a whole state and hold the same content as the open store.
    std::optional<State> snapshot = DecodeState(written.snapshot);
    ASSERT_TRUE(snapshot.has_value()) << written.snapshot;
    ExpectHolds(*snapshot, held);
  }
  {
    SCOPED_TRACE("change records");
    // Folding starts from a default State and applies every record in the order written, the
    // removal included.
    State folded;
    for (const std::string& record : written.records) {
      std::optional<StateChange> change = DecodeStateChange(record);
      ASSERT_TRUE(change.has_value()) << record;
      // Each decoded change is moved into ApplyChange, so it is not used again after this call.
      ApplyChange(folded, std::move(*change));
    }
    ExpectHolds(folded, held);
  }
}

}  // namespace
}  // namespace quorel
