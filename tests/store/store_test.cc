// Store operations: numbering, settings, the outbox and its acknowledgement,
// the rule that every change ends in exactly one kept record, and the
// snapshot the store folds those records into.
#include "store/store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "model/ids.h"
#include "storage/state_decoder.h"
#include "store/test_persistence.h"

namespace quorel {
namespace {

// Records every change record handed over; can hand a kept state to the
// store at construction, refuses to keep changes while `*refuse` is true, and
// asks for one snapshot when `*wantSnapshot` is set.
class RecordingPersistence : public Persistence {
 public:
  // Each pointer is optional and a null one turns off what it drives: counting records, keeping
  // the last record, refusing, or asking for a snapshot. The pointees belong to the caller, which
  // reads them after each store call.
  explicit RecordingPersistence(std::optional<State> kept = std::nullopt, int* saves = nullptr,
                                std::string* last = nullptr, const bool* refuse = nullptr,
                                bool* wantSnapshot = nullptr, std::string* snapshot = nullptr)
      : kept_(std::move(kept)),
        saves_(saves),
        last_(last),
        refuse_(refuse),
        wantSnapshot_(wantSnapshot),
        snapshot_(snapshot) {}
  // Hands the kept state to the store by move, so the store's first load receives it and later
  // reads of the fields find nothing useful.
  std::optional<State> Load() override { return std::move(kept_); }
  // Counts every record offered before checking the refusal flag, so `saves` counts attempted
  // writes, refused ones included. `*last_` changes only for a kept, non-empty batch, so after a
  // refusal it still shows the last kept record.
  bool Append(const std::vector<std::string>& changes) override {
    if (saves_) *saves_ += static_cast<int>(changes.size());
    if (refuse_ && *refuse_) return false;
    if (last_ && !changes.empty()) *last_ = changes.back();
    return true;
  }
  // True only while `*wantSnapshot_` is set; `BeginSnapshot` clears it, so one request yields one
  // snapshot.
  bool WantsSnapshot() const override { return wantSnapshot_ && *wantSnapshot_; }
  void BeginSnapshot() override { *wantSnapshot_ = false; }
  // The text is held in `written_` and published only when `InstallSnapshot` is called with
  // `keep`. A discarded snapshot never reaches `*snapshot_`.
  bool WriteSnapshot(std::string_view json) override {
    written_ = json;
    return true;
  }
  bool InstallSnapshot(bool keep) override {
    if (keep && snapshot_) *snapshot_ = written_;
    return keep;
  }

 private:
  std::optional<State> kept_;
  int* saves_;
  std::string* last_;
  const bool* refuse_;
  bool* wantSnapshot_;
  std::string* snapshot_;
  // Last snapshot text written and not yet installed.
  std::string written_;
};

// The counters and the refusal flag are declared before `store`, so they exist when the
// persistence receives their addresses and are destroyed after the store.
class StoreTest : public ::testing::Test {
 protected:
  int saves = 0;
  std::string lastSave;
  bool refusing = false;
  // Starts with no kept state, so every test on this fixture sees a fresh store: prefix TR,
  // numbering from 1001.
  Store store{std::make_unique<RecordingPersistence>(std::nullopt, &saves, &lastSave, &refusing)};
};

// Sorted so that comparisons do not depend on the order in which the outbox lists its entries.
std::vector<std::string> Keys(const std::vector<OutgoingChange>& items) {
  std::vector<std::string> keys;
  for (const OutgoingChange& i : items) keys.push_back(i.item.Key());
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Pairs each key with the version it carried when the outbox was read. Acknowledging with these
// versions clears only entries that have not been queued again since.
std::vector<OutboxAck> AcksFor(const std::vector<OutgoingChange>& snapshot) {
  std::vector<OutboxAck> acks;
  for (const OutgoingChange& i : snapshot) acks.push_back({i.item.Key(), i.item.version});
  return acks;
}

// 1000 ids must all take the form r_ plus 24 hex digits and must all differ. Pad4 pads to at least
// four digits and never truncates, so 10000 stays five digits.
TEST(IdsTest, Forms) {
  std::regex idForm("r_[0-9a-f]{24}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = NewID();
    ASSERT_TRUE(std::regex_match(id, idForm)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
  EXPECT_TRUE(std::regex_match(NowUTC(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  // The zero time point must format as the Unix epoch in the same second-precision form.
  EXPECT_EQ(FormatUTC(std::chrono::system_clock::time_point{}), "1970-01-01T00:00:00Z");
  const std::pair<int64_t, const char*> pads[] = {
      {0, "0000"}, {7, "0007"}, {1001, "1001"}, {10000, "10000"}};
  for (const auto& [n, want] : pads) EXPECT_EQ(Pad4(n), want);
}

// Each creation is one kept record, so two creations make two saves. The second record carries seq
// 2, so seq counts the numbers handed out.
TEST_F(StoreTest, FreshStateAndReferences) {
  Repair first = *store.CreateRepair({});
  Repair second = *store.CreateRepair({});
  EXPECT_EQ(first.reference, "TR-1001");
  EXPECT_EQ(second.reference, "TR-1002");
  EXPECT_NE(first.id, second.id);
  EXPECT_EQ(first.status, "DEPOSITED");
  EXPECT_EQ(first.createdAt, first.statusChangedAt);
  EXPECT_EQ(first.createdAt, first.updatedAt);
  // Costs and payments are present but empty, so later code can append to them without checking
  // for absence.
  EXPECT_TRUE(first.costs && first.costs->empty());
  EXPECT_TRUE(first.payments && first.payments->empty());
  EXPECT_EQ(saves, 2);
  EXPECT_NE(lastSave.find("\"seq\":2,"), std::string::npos);
}

// Status and payments come from the caller. The id, reference and creation time are replaced.
// amountPaid is recomputed from the payments, 500 + 300 = 800, whatever value was sent.
TEST_F(StoreTest, CreateKeepsClientFieldsButReplacesStoreOwnedOnes) {
  Repair in;
  in.id = "mine";
  in.reference = "X-1";
  in.status = "QUEUED";
  in.amountPaid = 9999;
  in.createdAt = "1999-01-01T00:00:00Z";
  in.payments = std::vector<Payment>{{"p1", 500, "t1", ""}, {"p2", 300, "t2", "n"}};
  Repair stored = *store.CreateRepair(in);
  EXPECT_NE(stored.id, "mine");
  EXPECT_EQ(stored.reference, "TR-1001");
  EXPECT_EQ(stored.status, "QUEUED");
  EXPECT_EQ(stored.amountPaid, 800);
  EXPECT_NE(stored.createdAt, "1999-01-01T00:00:00Z");
  ASSERT_EQ(stored.payments->size(), 2u);
  EXPECT_EQ((*stored.payments)[0].id, "p1");
  EXPECT_EQ((*stored.payments)[1].note, "n");

  Repair noPayments;
  noPayments.amountPaid = 9999;
  // Without payments the sent 9999 is dropped and the total is 0.
  EXPECT_EQ(store.CreateRepair(noPayments)->amountPaid, 0);
}

// The prefix is read at each creation, but the running number is shared across prefixes: AB-1001
// is followed by TR-1002, not TR-1001.
TEST_F(StoreTest, PrefixFollowsSettings) {
  Settings s = store.GetSettings();
  s.refPrefix = "AB";
  store.SaveSettings(s);
  EXPECT_EQ(store.CreateRepair({})->reference, "AB-1001");
  s.refPrefix = "";
  // An empty prefix is stored as the TR default rather than kept empty.
  EXPECT_EQ(store.SaveSettings(s)->refPrefix, "TR");
  EXPECT_EQ(store.CreateRepair({})->reference, "TR-1002");
}

// A state whose running number is behind its references (a backup made
// by hand, an older file) never has a reference handed out again: loaded
// or restored, the number is raised past every reference of the prefix.
TEST(StoreNumberingTest, TheRunningNumberPassesEveryReferenceOfThePrefix) {
  // Builds one member of the repairs object, keyed by id, with a reference and a deleted flag.
  auto repair = [](const char* id, const char* reference, bool deleted = false) {
    return std::string("\"") + id + "\":{\"id\":\"" + id + "\",\"reference\":\"" + reference +
           "\",\"deleted\":" + (deleted ? "true" : "false") + "}";
  };
  // For each case the next reference is the higher of 1000 + seq and the highest number under the
  // prefix, plus one. Behind: seq 0 and TR-1003 give TR-1004. Ahead: seq 9 gives 1009, which beats
  // TR-1004, so the result is TR-1010.
  const struct {
    const char* name;
    std::string state;
    const char* next;
  } cases[] = {
      {"behind",
       "{\"seq\":0,\"repairs\":{" + repair("r_1", "TR-1001") + "," + repair("r_2", "TR-1003") +
           "}}",
       "TR-1004"},
      {"behind a deleted repair",
       "{\"seq\":1,\"repairs\":{" + repair("r_1", "TR-1001") + "," +
           repair("r_2", "TR-1007", true) + "}}",
       "TR-1008"},
      {"other prefixes and forms do not count",
       "{\"settings\":{\"refPrefix\":\"AB\"},\"seq\":2,\"repairs\":{" + repair("r_1", "AB-1002") +
           "," + repair("r_2", "TR-1050") + "," + repair("r_3", "AB-X-1060") + "," +
           repair("r_4", "ABC-1070") + "}}",
       "AB-1003"},
      {"ahead already", "{\"seq\":9,\"repairs\":{" + repair("r_1", "TR-1004") + "}}", "TR-1010"},
  };
  // Each case runs through both ways in: a persistence that hands the state over at construction,
  // and Restore on a store that has no persistence.
  for (const auto& c : cases) {
    std::optional<State> state = DecodeState(c.state);
    ASSERT_TRUE(state.has_value()) << c.name;
    Store loaded(std::make_unique<KeptState>(std::move(*state)));
    EXPECT_EQ(loaded.CreateRepair({})->reference, c.next) << "loaded, " << c.name;
    Store restored(nullptr);
    ASSERT_EQ(restored.Restore(c.state, Store::RestoredSecrets::kTakeTheBackups),
              Store::RestoreResult::kRestored)
        << c.name;
    EXPECT_EQ(restored.CreateRepair({})->reference, c.next) << "restored, " << c.name;
  }
}

// An empty name can be saved and stays empty. The first non-empty name then sticks: a later
// different or empty name in SaveSettings is ignored.
TEST_F(StoreTest, ShopNameIsKeptOnceSet) {
  Settings s;
  s.storeName = "";
  EXPECT_EQ(store.SaveSettings(s)->storeName, "");
  s.storeName = "Atelier Amine";
  EXPECT_EQ(store.SaveSettings(s)->storeName, "Atelier Amine");
  s.storeName = "Autre";
  EXPECT_EQ(store.SaveSettings(s)->storeName, "Atelier Amine");
  s.storeName = "";
  Settings kept = *store.SaveSettings(s);
  EXPECT_EQ(kept.storeName, "Atelier Amine");
  // Fields never set come back empty or absent rather than filled with defaults.
  EXPECT_EQ(kept.lang, "");
  EXPECT_FALSE(kept.issuePresets.has_value());

  // The queued settings show what was stored, not what came in.
  std::vector<OutgoingChange> pending = store.PendingChanges();
  // Four saves of the same settings leave one outbox entry under setting:main.
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].item.Key(), "setting:main");
  // The queued data is decoded to show that it holds the kept name and the TR prefix filled in for
  // the empty one.
  Settings queued = SettingsFromJSON(*ParseFirstValue(*pending[0].data));
  EXPECT_EQ(queued.storeName, "Atelier Amine");
  EXPECT_EQ(queued.refPrefix, "TR");
}

// RenameShop trims surrounding whitespace and ignores empty or blank names. It leaves every other
// setting as it was and accepts non-Latin text.
TEST_F(StoreTest, RenamingTheShopIsTheOneWayToChangeItsName) {
  Settings s;
  s.storeName = "Atelier Amine";
  s.phone = "0550";
  store.SaveSettings(s);
  // [asked, name after]: trimmed; empty or blank changes nothing.
  const std::pair<std::string, std::string> cases[] = {{"  Atelier Amina  ", "Atelier Amina"},
                                                       {"", "Atelier Amina"},
                                                       {" \t ", "Atelier Amina"},
                                                       {"ورشة أمينة", "ورشة أمينة"}};
  // The cases run in order, so a blank request keeps the name set by the step before it.
  for (const auto& [asked, after] : cases) {
    std::optional<Settings> saved = store.RenameShop(asked);
    ASSERT_TRUE(saved) << asked;
    EXPECT_EQ(saved->storeName, after) << asked;
    EXPECT_EQ(saved->phone, "0550") << "the other settings stay: " << asked;
    EXPECT_EQ(store.GetSettings().storeName, after) << asked;
  }
  // A later plain save, from a copy taken before the rename, keeps it.
  EXPECT_EQ(store.SaveSettings(s)->storeName, "ورشة أمينة");
  // The renames and the later save all collapse into a single settings entry.
  std::vector<OutgoingChange> pending = store.PendingChanges();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(SettingsFromJSON(*ParseFirstValue(*pending[0].data)).storeName, "ورشة أمينة");
}

// A repair created already deleted is kept and queued but never listed. GetRepair still returns
// it, so two outbox entries exist while the list shows one repair.
TEST_F(StoreTest, ListIsNewestFirstAndHidesDeleted) {
  Repair deleted;
  deleted.deleted = true;
  Repair hidden = *store.CreateRepair(deleted);
  Repair a = *store.CreateRepair({});
  EXPECT_EQ(store.ListRepairs().size(), 1u);
  ASSERT_TRUE(store.GetRepair(hidden.id).has_value());
  EXPECT_TRUE(store.GetRepair(hidden.id)->deleted);
  EXPECT_EQ(store.PendingChanges().size(), 2u);

  // Deleting only marks the repair, so it stays readable by id while the list, and its JSON,
  // become empty.
  store.DeleteRepair(a.id);
  EXPECT_TRUE(store.ListRepairs().empty());
  EXPECT_EQ(store.ListRepairsJSON(), "[]");
  ASSERT_TRUE(store.GetRepair(a.id).has_value());
}

// Repair i gets price 100 * i, and the second repair is deleted. With a limit of 2, latest shows
// the two newest, made[3] then made[2]. Figures keeps one row for each of the three listed
// repairs: prices 300, 200, 0.
TEST_F(StoreTest, OverviewFollowsTheList) {
  std::vector<Repair> made;
  for (int i = 0; i < 4; ++i) {
    made.push_back(*store.CreateRepair({}));
    store.UpdateRepair(made.back().id, [i](Repair& x) { x.price = 100 * i; });
  }
  store.DeleteRepair(made[1].id);
  std::optional<JSON> overview = ParseFirstValue(store.OverviewJSON(2));
  ASSERT_TRUE(overview.has_value());
  ASSERT_EQ((*overview)["latest"].size(), 2u);
  EXPECT_EQ((*overview)["latest"][0]["id"], made[3].id);
  EXPECT_EQ((*overview)["latest"][1]["id"], made[2].id);
  // One row per listed repair, in the list's order.
  ASSERT_EQ((*overview)["figures"].size(), 3u);
  EXPECT_EQ((*overview)["figures"][0][1], 300);
  EXPECT_EQ((*overview)["figures"][1][1], 200);
  EXPECT_EQ((*overview)["figures"][2][1], 0);
  // The last row belongs to the oldest listed repair, made[0], so column 4 carries its creation
  // time.
  EXPECT_EQ((*overview)["figures"][2][4], made[0].createdAt);
}

// The three repairs are inserted out of time order. Both the list and its JSON must come back
// newest first by createdAt.
TEST(StoreOrderTest, ListSortsByCreationTime) {
  State kept;
  for (const char* created :
       {"2026-01-02T00:00:00Z", "2026-03-01T00:00:00Z", "2025-12-31T23:59:59Z"}) {
    Repair r;
    r.id = std::string("r_") + created;
    r.createdAt = created;
    kept.repairs[r.id] = KeepRepair(r);
  }
  // Passed by value, so this state is the one the store loads.
  Store store(std::make_unique<RecordingPersistence>(kept));
  std::vector<Repair> list = store.ListRepairs();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].createdAt, "2026-03-01T00:00:00Z");
  EXPECT_EQ(list[1].createdAt, "2026-01-02T00:00:00Z");
  EXPECT_EQ(list[2].createdAt, "2025-12-31T23:59:59Z");
  std::string json = store.ListRepairsJSON();
  EXPECT_LT(json.find("2026-03-01"), json.find("2026-01-02"));
  EXPECT_LT(json.find("2026-01-02"), json.find("2025-12-31"));
}

// Thirty creations in the same second share one createdAt. The list still puts the last created
// first, so the references come out exactly reversed.
TEST_F(StoreTest, RepairsOfTheSameSecondComeNewestFirst) {
  std::vector<std::string> references;
  for (int i = 0; i < 30; ++i) references.push_back(store.CreateRepair({})->reference);
  std::vector<Repair> list = store.ListRepairs();
  ASSERT_EQ(list.size(), references.size());
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].reference, references[references.size() - 1 - i]);
  }
}

// The creation is acknowledged first so the outbox is empty and the update's entry stands alone.
TEST_F(StoreTest, UpdateStampsQueuesAndRecomputes) {
  Repair r = *store.CreateRepair({});
  store.AcknowledgeSync(AcksFor(store.PendingChanges()), "");
  int before = saves;
  std::optional<Repair> changed = store
                                      .UpdateRepair(r.id,
                                                    [](Repair& x) {
                                                      x.notes = "n";
                                                      x.amountPaid = 12345;
                                                      x.payments->push_back({"p", 700, "t", ""});
                                                    })
                                      .repair;
  ASSERT_TRUE(changed.has_value());
  // The 12345 set by hand is discarded: the total is recomputed from the single 700 payment.
  EXPECT_EQ(changed->amountPaid, 700);
  EXPECT_EQ(changed->createdAt, r.createdAt);
  // Only the status change moves statusChangedAt, and this update does not touch the status.
  EXPECT_EQ(changed->statusChangedAt, r.statusChangedAt);
  EXPECT_EQ(saves, before + 1);
  EXPECT_EQ(Keys(store.PendingChanges()), std::vector<std::string>{"repair:" + r.id});
  EXPECT_EQ(store.GetRepair(r.id)->notes, "n");
}

// An unknown id counts as success with nothing to do: update reports saved without a repair, and
// delete returns true even for an empty id. Nothing is written or queued.
TEST_F(StoreTest, UnknownIdsChangeNothing) {
  int before = saves;
  RepairUpdate unknown = store.UpdateRepair("nope", [](Repair&) {});
  EXPECT_TRUE(unknown.saved);
  EXPECT_FALSE(unknown.repair.has_value());
  EXPECT_TRUE(store.DeleteRepair("nope"));
  EXPECT_TRUE(store.DeleteRepair(""));
  EXPECT_FALSE(store.GetRepair("nope").has_value());
  EXPECT_EQ(saves, before);
  EXPECT_TRUE(store.PendingChanges().empty());
}

// An update after a delete keeps the deleted flag. The single outbox entry, and the data it
// carries, both say deleted.
TEST_F(StoreTest, DeletedRepairStaysDeletedWhenUpdated) {
  Repair r = *store.CreateRepair({});
  store.DeleteRepair(r.id);
  store.UpdateRepair(r.id, [](Repair& x) { x.notes = "after"; });
  std::vector<OutgoingChange> pending = store.PendingChanges();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_TRUE(pending[0].deleted);
  EXPECT_TRUE(RepairFromJSON(*ParseFirstValue(*pending[0].data)).deleted);
  EXPECT_TRUE(store.ListRepairs().empty());
}

// Creation and update share one entry under the key repair:id, and that entry carries the updated
// content.
TEST_F(StoreTest, OneEntryPerKeyCarryingTheLatestContent) {
  Repair r = *store.CreateRepair({});
  store.UpdateRepair(r.id, [](Repair& x) { x.notes = "v2"; });
  std::vector<OutgoingChange> pending = store.PendingChanges();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].item.kind, "repair");
  EXPECT_EQ(pending[0].item.localId, r.id);
  EXPECT_EQ(RepairFromJSON(*ParseFirstValue(*pending[0].data)).notes, "v2");
}

// The snapshot holds a and b at their first versions. b's entry moves to a newer version before
// the acknowledgement, so only a is cleared. Settings were never in the snapshot, so they stay as
// well.
TEST_F(StoreTest, AcknowledgementKeepsEntriesQueuedAgainSinceTheSnapshot) {
  Repair a = *store.CreateRepair({});
  Repair b = *store.CreateRepair({});
  std::vector<OutgoingChange> snapshot = store.PendingChanges();
  // While the snapshot is "in flight", b changes again and settings arrive.
  store.UpdateRepair(b.id, [](Repair& x) { x.notes = "newer"; });
  store.SaveSettings(store.GetSettings());
  int before = saves;
  store.AcknowledgeSync(AcksFor(snapshot), "2026-12-15T10:00:00.123Z");
  // Clearing entries and moving the cursor together take a single write.
  EXPECT_EQ(saves, before + 1);
  EXPECT_EQ(store.SyncCursor(), "2026-12-15T10:00:00.123Z");
  std::vector<OutgoingChange> left = store.PendingChanges();
  EXPECT_EQ(Keys(left), (std::vector<std::string>{"repair:" + b.id, "setting:main"}));
  for (const OutgoingChange& item : left) {
    if (item.item.kind == "repair") {
      EXPECT_EQ(RepairFromJSON(*ParseFirstValue(*item.data)).notes, "newer");
    }
  }
  // An empty cursor in an acknowledgement leaves the previous cursor in place.
  store.AcknowledgeSync(AcksFor(left), "");
  EXPECT_TRUE(store.PendingChanges().empty());
  EXPECT_EQ(store.SyncCursor(), "2026-12-15T10:00:00.123Z");
  (void)a;
}

// An empty acknowledgement, or one naming only an unknown key, writes nothing. A new cursor alone
// writes a record holding just that cursor.
TEST_F(StoreTest, AnAcknowledgementThatChangesNothingWritesNothing) {
  int before = saves;
  EXPECT_TRUE(store.AcknowledgeSync({}, ""));
  EXPECT_TRUE(store.AcknowledgeSync({{"repair:unknown", 1}}, ""));
  EXPECT_EQ(saves, before);
  EXPECT_TRUE(store.AcknowledgeSync({}, "2026-12-15T10:00:00.123Z"));
  EXPECT_EQ(saves, before + 1);
  EXPECT_EQ(lastSave, R"({"syncCursor":"2026-12-15T10:00:00.123Z"})");
}

// Each record holds exactly the parts its change replaced, with their new
// values: what reading it again on any earlier state needs, and no more.
TEST(StoreRecordTest, EachChangeRecordsWhatItReplaced) {
  // A fixed clock and a counting id source make every record predictable: the first repair is r_1.
  int saves = 0;
  std::string last;
  int ids = 0;
  Store store(std::make_unique<RecordingPersistence>(std::nullopt, &saves, &last),
              StoreSources{[] { return std::string("2026-12-15T09:30:00Z"); },
                           [&] { return "r_" + std::to_string(++ids); }});
  Repair created = *store.CreateRepair({});
  EXPECT_EQ(created.createdAt, "2026-12-15T09:30:00Z");
  // The creation record holds the repair, the new seq and the outbox entry with its kind and local
  // id, and nothing else of the state.
  EXPECT_EQ(last, R"({"repairs":{"r_1":)" + RepairJSON(created) +
                      R"(},"seq":1,"outbox":{"repair:r_1":{"kind":"repair","localId":"r_1"}}})");
  Settings s = store.GetSettings();
  s.phone = "0550";
  store.SaveSettings(s);
  // The comparison saves the same settings a second time. That unchanged save still writes a
  // record with the settings and their outbox entry.
  EXPECT_EQ(last, R"({"settings":)" + SettingsJSON(*store.SaveSettings(s)) +
                      R"(,"outbox":{"setting:main":{"kind":"setting","localId":"main"}}})");
  store.AcknowledgeSync(AcksFor(store.PendingChanges()), "T1");
  // An acknowledgement records each cleared key as null next to the new cursor.
  EXPECT_EQ(last, R"({"outbox":{"repair:r_1":null,"setting:main":null},"syncCursor":"T1"})");
  EXPECT_TRUE(store.DeleteRepair("r_1"));
  // A delete records the repair marked deleted and queues the repair again.
  EXPECT_NE(last.find(R"("deleted":true)"), std::string::npos);
  EXPECT_NE(last.find(R"("outbox":{"repair:r_1":{)"), std::string::npos);
}

// The snapshot is requested only after the creation, so the update that follows triggers it. The
// store's destructor waits for the snapshot, so it is read after the scope ends.
TEST(StoreSnapshotTest, TheSnapshotHoldsTheWholeStateWithItsKeysInOrder) {
  bool wantSnapshot = false;
  std::string snapshot;
  Repair r;
  {
    Store store(std::make_unique<RecordingPersistence>(std::nullopt, nullptr, nullptr, nullptr,
                                                       &wantSnapshot, &snapshot));
    r = *store.CreateRepair({});
    wantSnapshot = true;
    store.UpdateRepair(r.id, [](Repair& x) { x.notes = "in the snapshot"; });
  }  // waits for the snapshot
  ASSERT_FALSE(snapshot.empty());
  // The snapshot must start with settings and keep the order settings, repairs, seq, outbox,
  // syncCursor. The parse confirms that it already holds the update that triggered it.
  EXPECT_EQ(snapshot.rfind("{\"settings\":{", 0), 0u);
  size_t settings = snapshot.find("\"settings\":"), repairs = snapshot.find("\"repairs\":{\"r_"),
         seq = snapshot.find("\"seq\":1"),
         outbox = snapshot.find("\"outbox\":{\"repair:" + r.id +
                                "\":{\"kind\":\"repair\",\"localId\":\"" + r.id + "\"}}"),
         cursor = snapshot.find("\"syncCursor\":\"\"}");
  EXPECT_LT(settings, repairs);
  EXPECT_LT(repairs, seq);
  EXPECT_LT(seq, outbox);
  EXPECT_LT(outbox, cursor);
  EXPECT_NE(cursor, std::string::npos);
  std::optional<JSON> parsed = ParseFirstValue(snapshot);
  ASSERT_TRUE(parsed.has_value());
  Repair kept = RepairFromJSON((*parsed)["repairs"][r.id]);
  EXPECT_EQ(kept.reference, "TR-1001");
  EXPECT_EQ(kept.notes, "in the snapshot");
}

// The device's passcode is written to disk, so it survives a restart, but
// the list, the single repair and the sync's records show the repair
// without it.
TEST(StorePasscodeTest, KeptOnDiskButNeverHandedOut) {
  // The record on disk carries the passcode, and GetPasscode returns it; an unknown id gives
  // nullopt. Every JSON handed out must still show the device model but omit the passcode.
  bool wantSnapshot = false;
  std::string snapshot, last;
  Repair r;
  {
    Store store(std::make_unique<RecordingPersistence>(std::nullopt, nullptr, &last, nullptr,
                                                       &wantSnapshot, &snapshot));
    Repair incoming;
    incoming.deviceModel = "A52";
    incoming.passcode = "pattern:1-5-9";
    r = *store.CreateRepair(incoming);
    EXPECT_NE(last.find(R"("passcode":"pattern:1-5-9")"), std::string::npos);

    EXPECT_EQ(store.GetPasscode(r.id), "pattern:1-5-9");
    EXPECT_EQ(store.GetPasscode("unknown"), std::nullopt);
    std::vector<std::string> handedOut = {store.ListRepairsJSON(), *store.GetRepairJSON(r.id),
                                          store.OverviewJSON(8)};
    // The outbox data is collected before the update, so this also covers what the update queues
    // again.
    for (const OutgoingChange& change : store.PendingChanges()) handedOut.push_back(*change.data);
    RepairUpdate update = store.UpdateRepair(r.id, [](Repair& x) { x.notes = "vitre"; });
    handedOut.push_back(*update.json);
    for (const std::string& json : handedOut) {
      EXPECT_NE(json.find("\"deviceModel\":\"A52\""), std::string::npos) << json;
      EXPECT_EQ(json.find("passcode"), std::string::npos) << json;
    }

    // For a repair without a passcode, GetPasscode gives an empty string. Its JSON equals the
    // plain serialisation, so nothing other than the passcode is withheld.
    Store other(std::make_unique<RecordingPersistence>());
    Repair plain = *other.CreateRepair({});
    EXPECT_EQ(other.GetPasscode(plain.id), "");
    EXPECT_EQ(*other.GetRepairJSON(plain.id), RepairJSON(plain));

    wantSnapshot = true;
    store.UpdateRepair(r.id, [](Repair& x) { x.notes = "in the snapshot"; });
  }  // waits for the snapshot
  std::optional<JSON> parsed = ParseFirstValue(snapshot);
  ASSERT_TRUE(parsed.has_value());
  // The snapshot written to disk keeps the passcode, so it survives a restart.
  EXPECT_EQ(RepairFromJSON((*parsed)["repairs"][r.id]).passcode, "pattern:1-5-9");
}

// The kept state has seq 4 and an empty prefix. The reference X-1004 has another prefix, so it
// does not count toward numbering.
TEST(StoreRefusalTest, ARefusedChangeLeavesEverythingAsSaved) {
  State kept;  // settings with an empty prefix, as an older file may hold
  kept.seq = 4;
  Repair old;
  old.id = "r_old";
  old.reference = "X-1004";
  old.createdAt = "2026-01-01T00:00:00Z";
  old.payments.emplace();
  kept.repairs[old.id] = KeepRepair(old);
  bool refusing = false;
  Store store(std::make_unique<RecordingPersistence>(kept, nullptr, nullptr, &refusing));
  // This kept update places an entry in the outbox before refusals begin.
  ASSERT_TRUE(store.UpdateRepair(old.id, [](Repair& r) { r.notes = "queued"; }).saved);
  // The outbox as a sync run in flight has sent it.
  const std::vector<OutgoingChange> sent = store.PendingChanges();

  // While refusing, every change fails. Creation and settings return nothing, the update reports
  // unsaved without a repair, and delete and acknowledge return false.
  refusing = true;
  EXPECT_FALSE(store.CreateRepair({}).has_value());
  EXPECT_FALSE(store.SaveSettings(Settings{}).has_value());
  RepairUpdate paid = store.UpdateRepair(old.id, [](Repair& r) {
    r.payments->push_back({"p", 500, "t", ""});
  });
  EXPECT_FALSE(paid.saved);
  EXPECT_FALSE(paid.repair.has_value());
  EXPECT_FALSE(store.DeleteRepair(old.id));
  EXPECT_FALSE(store.AcknowledgeSync(AcksFor(sent), "T9"));
  refusing = false;

  // After the refusals the state is exactly as last kept. The prefix is still empty, there is no
  // cursor, the notes are kept, and the refused 500 payment is absent.
  EXPECT_EQ(store.GetSettings().refPrefix, "");
  EXPECT_EQ(store.SyncCursor(), "");
  std::vector<Repair> list = store.ListRepairs();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].notes, "queued");
  EXPECT_EQ(list[0].amountPaid, 0);
  // The entry in the outbox is the one that was sent, version and all, so
  // the acknowledgement of that run still clears it.
  ASSERT_EQ(store.PendingChanges().size(), 1u);
  EXPECT_EQ(store.PendingChanges()[0].item.version, sent[0].item.version);
  EXPECT_EQ(*store.PendingChanges()[0].data, *sent[0].data);
  EXPECT_TRUE(store.AcknowledgeSync(AcksFor(sent), ""));
  EXPECT_TRUE(store.PendingChanges().empty());
  // The refused creation used up no number.
  EXPECT_EQ(store.CreateRepair({})->reference, "TR-1005");
}

// Repairs and settings come back as copies: editing them changes nothing the store later returns.
TEST_F(StoreTest, CopiesDoNotReachTheStore) {
  Repair r = *store.CreateRepair({});
  std::optional<Repair> copy = store.GetRepair(r.id);
  copy->notes = "changed outside";
  Settings s = store.GetSettings();
  s.storeName = "outside";
  EXPECT_EQ(store.GetRepair(r.id)->notes, "");
  EXPECT_EQ(store.GetSettings().storeName, "");
}

// Four threads each create, update and list 200 repairs. 800 distinct references from TR-1001 to
// TR-1800, each repair with one payment of 1, show that no number or payment is lost.
TEST_F(StoreTest, ConcurrentCreationsNeverReuseAReference) {
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this] {
      for (int i = 0; i < kEach; ++i) {
        Repair r = *store.CreateRepair({});
        store.UpdateRepair(r.id, [](Repair& x) { x.payments->push_back({"p", 1, "t", ""}); });
        store.ListRepairsJSON();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<std::string> references;
  for (const Repair& r : store.ListRepairs()) {
    references.insert(r.reference);
    EXPECT_EQ(r.amountPaid, 1);
  }
  EXPECT_EQ(references.size(), size_t{kThreads * kEach});
  EXPECT_TRUE(references.count("TR-1001") && references.count("TR-1800"));
}

// Holds the first batch inside Append until released, so that the changes
// made meanwhile wait together; then keeps or refuses each batch.
class GatedPersistence : public NoSnapshots {
 public:
  // Starts every store empty, so numbering begins at 1001.
  std::optional<State> Load() override { return std::nullopt; }
  // Each call records its batch size and wakes `AwaitFirstBatch`, then blocks until released. Once
  // opened the gate never closes, so later batches pass straight through with the same outcome.
  bool Append(const std::vector<std::string>& changes) override {
    std::unique_lock<std::mutex> lock(mu_);
    batches_.push_back(changes.size());
    entered_.notify_all();
    released_.wait(lock, [&] { return open_; });
    return keep_;
  }

  // Returns once some batch has entered Append, so that the first write is known to be in
  // progress.
  void AwaitFirstBatch() {
    std::unique_lock<std::mutex> lock(mu_);
    entered_.wait(lock, [&] { return !batches_.empty(); });
  }
  // Sets the outcome for this batch and for every later one.
  void Release(bool keep) {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    keep_ = keep;
    released_.notify_all();
  }
  std::vector<size_t> Batches() {
    std::lock_guard<std::mutex> lock(mu_);
    return batches_;
  }

 private:
  std::mutex mu_;
  std::condition_variable entered_, released_;
  std::vector<size_t> batches_;
  bool open_ = false, keep_ = true;
};

// Changes that wait while one is being written go out together; a refused
// batch takes back its changes and every change made after it.
TEST(GroupCommitTest, WaitingChangesShareOneWriteAndShareItsOutcome) {
  // Runs once where the held batch is kept and once where it is refused.
  for (bool keep : {true, false}) {
    auto gated = std::make_unique<GatedPersistence>();
    GatedPersistence* gate = gated.get();
    Store store(std::move(gated));
    std::vector<std::thread> threads;
    std::atomic<int> kept = 0;
    // This first creation enters Append and blocks, holding the write.
    threads.emplace_back([&] { kept += store.CreateRepair({}).has_value(); });
    // Waiting here ensures the six creations that follow are made while the first write is still
    // held.
    gate->AwaitFirstBatch();
    constexpr int kWaiting = 6;
    for (int i = 0; i < kWaiting; ++i) {
      threads.emplace_back([&] { kept += store.CreateRepair({}).has_value(); });
    }
    // Readers do not wait for the disk: every change is already in memory.
    while (store.ListRepairs().size() < kWaiting + 1) std::this_thread::yield();
    gate->Release(keep);
    for (std::thread& t : threads) t.join();
    // When kept, the six waiting changes go out as one batch after the first: {1, 6}. When
    // refused, only the first batch is written, and the six waiting changes are taken back without
    // a write of their own.
    const std::vector<size_t> batches =
        keep ? std::vector<size_t>{1, kWaiting} : std::vector<size_t>{1};
    EXPECT_EQ(gate->Batches(), batches) << keep;
    EXPECT_EQ(kept, keep ? kWaiting + 1 : 0) << keep;
    EXPECT_EQ(store.ListRepairs().size(), keep ? kWaiting + 1u : 0u) << keep;
    EXPECT_EQ(store.PendingCount(), keep ? kWaiting + 1u : 0u) << keep;
    // Numbers taken by refused changes are free again.
    gate->Release(true);
    EXPECT_EQ(store.CreateRepair({})->reference, keep ? "TR-1008" : "TR-1001") << keep;
  }
}

// No payments sum to 0. Negative amounts are allowed: 500 - 800 = -300. A sum past INT64_MAX stops
// at INT64_MAX instead of wrapping.
TEST(FinanceTest, SumsPaymentsWithoutWrapping) {
  Repair r;
  RecomputeAmountPaid(r);
  EXPECT_EQ(r.amountPaid, 0);
  r.payments = std::vector<Payment>{{"a", 500, "", ""}, {"b", -800, "", ""}};
  RecomputeAmountPaid(r);
  EXPECT_EQ(r.amountPaid, -300);
  r.payments = std::vector<Payment>{{"a", INT64_MAX, "", ""}, {"b", 1, "", ""}};
  RecomputeAmountPaid(r);
  EXPECT_EQ(r.amountPaid, INT64_MAX);
}

}  // namespace
}  // namespace quorel
