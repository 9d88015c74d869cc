// The sealed state file and its journal: round trips, load fallbacks, files
// set aside, torn and damaged journals, folding into a snapshot, permissions,
// failures injected through the file system, and a power cut at every step.
#include "storage/state_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "crypto/state_cipher.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "platform/environment.h"
#include "platform/fake_user_secret_protector.h"
#include "storage/faulty_file_system.h"
#include "storage/journal.h"
#include "storage/state_decoder.h"
#include "store/test_persistence.h"

namespace quorel {
namespace {

namespace fs = std::filesystem;
const std::string kPrint(64, 'c');
// The same machine after a change of its identity (a renamed PC, say).
const std::string kOtherPrint(64, 'd');

class StateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quorel-state-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<StateFile> File(const std::string& fp = kPrint,
                                  uint64_t minFoldBytes = StateFile::kMinFoldBytes,
                                  UserSecretProtector* protector = nullptr) {
    return std::make_unique<StateFile>(
        dir_.string(), fp, faults_, [] { return "20261215T101500Z"; }, minFoldBytes, protector);
  }
  std::unique_ptr<Store> OpenStore(const std::string& fp = kPrint) {
    return std::make_unique<Store>(File(fp));
  }
  std::string Path() const { return (dir_ / "data.enc").string(); }
  std::string JournalPath() const { return (dir_ / "data.journal").string(); }
  std::string ReadBytes(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void WriteBytes(const std::string& bytes) const { WriteBytesTo(Path(), bytes); }
  static void WriteBytesTo(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  void WriteSealed(const std::string& json) const {
    WriteBytes(std::get<std::string>(SealState(kPrint, json)));
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  FaultyFileSystem faults_;
};

TEST_F(StateFileTest, RoundTripKeepsEverything) {
  std::string id;
  {
    auto store = OpenStore();
    Settings s = store->GetSettings();
    s.storeName = "Atelier";
    s.technicians = std::vector<std::string>{"Karim"};
    store->SaveSettings(s);
    Repair r;
    r.customerName = "Amine";
    r.price = 9000;
    id = store->CreateRepair(r)->id;
    store->UpdateRepair(id, [](Repair& x) { x.payments->push_back({"p", 2000, "t", ""}); });
    store->CreateRepair({});
    store->AcknowledgeSync({}, "cursor-1");
    // Every change is in the journal; no snapshot was needed yet.
    EXPECT_EQ(Names(), std::vector<std::string>{"data.journal"});
  }
  auto store = OpenStore();
  EXPECT_EQ(store->GetSettings().storeName, "Atelier");
  EXPECT_EQ(store->GetSettings().technicians, std::vector<std::string>{"Karim"});
  ASSERT_TRUE(store->GetRepair(id).has_value());
  EXPECT_EQ(store->GetRepair(id)->amountPaid, 2000);
  EXPECT_EQ(store->GetRepair(id)->price, 9000);
  EXPECT_EQ(store->SyncCursor(), "cursor-1");
  EXPECT_EQ(store->PendingChanges().size(), 3u);
  EXPECT_EQ(store->CreateRepair({})->reference, "TR-1003");
  // The journal found at start-up is folded into a snapshot; the change made
  // meanwhile is in the journal that follows it.
  store.reset();
  EXPECT_EQ(Names(), (std::vector<std::string>{"data.enc", "data.journal"}));
  EXPECT_EQ(OpenStore()->ListRepairs().size(), 3u);
}

TEST_F(StateFileTest, FilesAreOwnerOnlyAndHoldNoClearText) {
  {
    auto store = OpenStore();
    Repair r;
    r.customerName = "Zoubir Benali";
    r.customerPhone = "0551234567";
    store->CreateRepair(r);
  }
  OpenStore();  // folds the journal into the snapshot
  ASSERT_TRUE(fs::exists(Path()));
  auto store = OpenStore();
  store->SaveSettings(store->GetSettings());
  for (const std::string& path : {Path(), JournalPath()}) {
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
    std::string bytes = ReadBytes(path);
    EXPECT_EQ(bytes.find("Zoubir"), std::string::npos) << path;
    EXPECT_EQ(bytes.find("0551234567"), std::string::npos) << path;
    EXPECT_EQ(bytes.find("TR-1001"), std::string::npos) << path;
  }
}

TEST_F(StateFileTest, TwoRecordsOfTheSameChangeDiffer) {
  auto store = OpenStore();
  store->SaveSettings(store->GetSettings());
  std::string first = ReadBytes(JournalPath());
  store->SaveSettings(store->GetSettings());
  std::string both = ReadBytes(JournalPath());
  ASSERT_EQ(both.size(), 2 * first.size());
  EXPECT_EQ(both.substr(0, first.size()), first);
  // Same length, own nonce: nothing tells that the same change was made.
  EXPECT_NE(both.substr(first.size(), 20), first.substr(0, 20));
}

TEST_F(StateFileTest, MissingFileGivesDefaultsAndSetsNothingAside) {
  auto store = OpenStore();
  EXPECT_EQ(store->GetSettings().refPrefix, "TR");
  EXPECT_TRUE(Names().empty());
}

// A file that does not open under this machine's key may be the shop's
// data from before a change of the machine: it stays in place, untouched,
// and nothing is written over it until it is set aside on purpose. One that
// opens but does not read as a state is damage: it is set aside at once.
TEST_F(StateFileTest, FilesThatDoNotOpenAreHeldAndThoseThatDoNotReadAreSetAside) {
  std::string good = std::get<std::string>(SealState(kPrint, "{\"seq\":5}"));
  std::string flipped = good;
  flipped[good.size() / 2] ^= 0x01;
  struct Case {
    const char* name;
    std::string bytes;
    bool opens;
  };
  const Case cases[] = {
      {"empty", "", false},
      {"shorter than a nonce", good.substr(0, 11), false},
      {"shorter than nonce and tag", good.substr(0, 27), false},
      {"truncated", good.substr(0, good.size() - 1), false},
      {"one byte flipped", flipped, false},
      {"another machine's", std::get<std::string>(SealState(kOtherPrint, "{\"seq\":5}")), false},
      {"not json inside", std::get<std::string>(SealState(kPrint, "{\"seq\":")), true},
      {"a price as text",
       std::get<std::string>(SealState(kPrint, R"({"repairs":{"r_1":{"id":"r_1","price":"12"}}})")),
       true},
      {"trailing text", std::get<std::string>(SealState(kPrint, "{} x")), true},
  };
  const std::string aside = "data.enc.unreadable-20261215T101500Z";
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    WriteBytes(c.bytes);
    auto store = OpenStore();
    EXPECT_EQ(store->GetSettings().refPrefix, "TR") << c.name;
    EXPECT_EQ(store->HoldsUnreadableData(), !c.opens) << c.name;
    if (!c.opens) {
      EXPECT_FALSE(store->CreateRepair({}).has_value()) << c.name;
      EXPECT_EQ(Names(), std::vector<std::string>{"data.enc"}) << c.name;
      EXPECT_EQ(ReadBytes(Path()), c.bytes) << c.name;
      // Setting it aside is the person's choice; the shop then starts anew.
      ASSERT_TRUE(store->StartAnew()) << c.name;
      EXPECT_FALSE(store->HoldsUnreadableData()) << c.name;
    }
    EXPECT_EQ(Names(), std::vector<std::string>{aside}) << c.name;
    EXPECT_EQ(ReadBytes((dir_ / aside).string()), c.bytes) << c.name;
    // The first change starts a fresh journal beside the file set aside.
    EXPECT_EQ(store->CreateRepair({})->reference, "TR-1001") << c.name;
    EXPECT_EQ(Names().size(), 2u) << c.name;
    EXPECT_FALSE(store->StartAnew()) << c.name;
  }
}

// The journal alone (no snapshot yet): records that no key opens are held
// as a snapshot is; a first record cut short was never answered.
TEST_F(StateFileTest, AJournalAloneThatDoesNotOpenIsHeld) {
  std::string other;
  ASSERT_TRUE(AppendJournalRecord(other, kOtherPrint, 1, R"({"seq":3})"));
  WriteBytesTo(JournalPath(), other);
  auto store = OpenStore();
  EXPECT_TRUE(store->HoldsUnreadableData());
  EXPECT_EQ(ReadBytes(JournalPath()), other);
  store.reset();

  std::string torn;
  ASSERT_TRUE(AppendJournalRecord(torn, kPrint, 1, R"({"seq":3})"));
  WriteBytesTo(JournalPath(), torn.substr(0, torn.size() / 2));
  EXPECT_FALSE(OpenStore()->HoldsUnreadableData());
}

// A snapshot that was being written when the program ended, under its
// temporary name (or the one earlier versions used), is removed unread.
TEST_F(StateFileTest, ASnapshotLeftHalfWrittenIsRemovedUnread) {
  WriteSealed(R"({"seq":2})");
  for (const char* name : {"data.enc.tmp", "data.enc.0123456789abcdef.tmp"}) {
    WriteBytesTo((dir_ / name).string(), "half");
  }
  WriteBytesTo((dir_ / "data.enc.notes.tmp").string(), "not the till's");
  auto store = OpenStore();
  EXPECT_EQ(store->CreateRepair({})->reference, "TR-1003");
  EXPECT_EQ(Names(), (std::vector<std::string>{"data.enc", "data.enc.notes.tmp", "data.journal"}));
}

TEST_F(StateFileTest, SettingAsideNeverOverwritesAnEarlierOne) {
  WriteSealed("first");
  OpenStore();
  WriteSealed("second");
  OpenStore();
  EXPECT_EQ(Names(), (std::vector<std::string>{"data.enc.unreadable-20261215T101500Z",
                                               "data.enc.unreadable-20261215T101500Z-2"}));
  auto first =
      OpenState(kPrint, ReadBytes((dir_ / "data.enc.unreadable-20261215T101500Z").string()));
  EXPECT_EQ(std::get<std::string>(first), "first");
}

TEST_F(StateFileTest, AFileThatCannotBeSetAsideIsNeverOverwritten) {
  WriteSealed("precious but unreadable");
  const std::string sealed = ReadBytes(Path());
  faults_.failRenames = true;
  auto store = OpenStore();
  EXPECT_FALSE(store->CreateRepair({}).has_value());
  faults_.failRenames = false;
  // Nothing can be kept for the rest of the run, so nothing is accepted.
  EXPECT_FALSE(store->CreateRepair({}).has_value());
  EXPECT_EQ(ReadBytes(Path()), sealed);
  EXPECT_TRUE(store->ListRepairs().empty());
}

TEST_F(StateFileTest, LoadFallbacksForMissingKeys) {
  WriteSealed(R"({"repairs":null,"seq":3})");
  auto store = OpenStore();
  Settings s = store->GetSettings();
  EXPECT_EQ(s.refPrefix, "");
  EXPECT_EQ(s.lang, "");
  EXPECT_FALSE(s.issuePresets.has_value());
  EXPECT_TRUE(store->ListRepairs().empty());
  EXPECT_TRUE(store->PendingChanges().empty());
  // An empty prefix comes back as "TR" with the next creation.
  EXPECT_EQ(store->CreateRepair({})->reference, "TR-1004");
  EXPECT_EQ(store->GetSettings().refPrefix, "TR");
}

// What a reader of the store sees: the settings, the list, every queued
// entry and the cursor. The versions of queued entries are left out: they
// are numbered afresh at every start.
std::string Snapshot(const Store& store) {
  std::string out = SettingsJSON(store.GetSettings()) + "\n" + store.ListRepairsJSON() + "\n" +
                    store.SyncCursor();
  for (const OutgoingChange& change : store.PendingChanges()) {
    out += "\n" + change.item.Key() + (change.deleted ? " deleted " : " ") +
           (change.data ? *change.data : "null");
  }
  return out;
}

// What the files hold, read while another store has them open: loads, and
// never writes.
class LoadOnly : public NoSnapshots {
 public:
  explicit LoadOnly(std::unique_ptr<StateFile> file) : file_(std::move(file)) {}
  std::optional<State> Load() override { return file_->Load(); }
  bool Append(const std::vector<std::string>&) override { return false; }

 private:
  std::unique_ptr<StateFile> file_;
};

TEST_F(StateFileTest, AChangeThatCannotBeSavedIsNotKept) {
  struct Fault {
    const char* name;
    std::atomic<bool> FaultyFileSystem::*flag;
    // The failed record's bytes cannot be cut off either: the next append
    // must cut them first.
    bool alsoFailCut;
  };
  const Fault faults[] = {
      {"write refused", &FaultyFileSystem::failWrites, false},
      {"half written", &FaultyFileSystem::writePartlyThenFail, false},
      {"half written, cut refused", &FaultyFileSystem::writePartlyThenFail, true},
      {"file flush", &FaultyFileSystem::failFileSyncs, false},
      {"file flush, cut refused", &FaultyFileSystem::failFileSyncs, true},
  };
  // Each change says whether the store accepted it.
  struct Change {
    const char* name;
    std::function<bool(Store&, const std::string& id)> make;
  };
  auto update = [](std::function<void(Repair&)> mutation) {
    return [mutation](Store& s, const std::string& id) {
      RepairUpdate update = s.UpdateRepair(id, mutation);
      return update.saved && update.repair.has_value();
    };
  };
  const Change changes[] = {
      {"create",
       [](Store& s, const std::string&) {
         Repair r;
         r.notes = "refused";
         return s.CreateRepair(r).has_value();
       }},
      {"settings",
       [](Store& s, const std::string&) {
         Settings x = s.GetSettings();
         x.refPrefix = "AB";
         x.technicians = std::vector<std::string>{"Karim"};
         return s.SaveSettings(x).has_value();
       }},
      {"patch", update([](Repair& r) { r.notes = "patched"; })},
      {"delete", [](Store& s, const std::string& id) { return s.DeleteRepair(id); }},
      {"status", update([](Repair& r) { r.status = "COMPLETED"; })},
      {"payment", update([](Repair& r) {
         r.payments->push_back({"p", 500, "t", ""});
       })},
      {"cost", update([](Repair& r) {
         r.costs->push_back({"c", "screen", 900});
       })},
      {"acknowledgement",
       [](Store& s, const std::string&) {
         std::vector<OutboxAck> acks;
         for (const OutgoingChange& change : s.PendingChanges()) {
           acks.push_back({change.item.Key(), change.item.version});
         }
         return s.AcknowledgeSync(acks, "T9");
       }},
  };
  for (const Fault& fault : faults) {
    for (const Change& change : changes) {
      const std::string label = std::string(fault.name) + " / " + change.name;
      fs::remove_all(dir_);
      fs::create_directories(dir_);
      faults_.Heal();
      auto store = OpenStore();
      store->CreateRepair({});
      store->AcknowledgeSync({}, "T1");
      const std::string id = store->ListRepairs().at(0).id;
      const std::string before = Snapshot(*store), beforeBytes = ReadBytes(JournalPath());

      faults_.*fault.flag = true;
      faults_.failTruncates = fault.alsoFailCut;
      EXPECT_FALSE(change.make(*store, id)) << label;
      faults_.Heal();
      EXPECT_EQ(Snapshot(*store), before) << label;
      if (!fault.alsoFailCut) {
        EXPECT_EQ(ReadBytes(JournalPath()), beforeBytes) << label;
        EXPECT_EQ(Snapshot(Store(std::make_unique<LoadOnly>(File()))), before) << label;
      }
      EXPECT_EQ(Names(), std::vector<std::string>{"data.journal"}) << label;

      // With the disk back, the next change is kept, takes the next number,
      // and the files hold exactly the changes that were accepted.
      Repair next;
      next.notes = "after";
      std::optional<Repair> created = store->CreateRepair(next);
      ASSERT_TRUE(created.has_value()) << label;
      EXPECT_EQ(created->reference, "TR-1002") << label;
      const std::string accepted = Snapshot(*store);
      store.reset();
      EXPECT_EQ(Snapshot(*OpenStore()), accepted) << label;
    }
  }
}

// A journal whose creation failed (no free inode, say) is not there: there
// is nothing to cut back, and the next change is kept once the disk is back.
TEST_F(StateFileTest, AJournalThatCouldNotBeCreatedIsCreatedOnceTheDiskIsBack) {
  for (const bool afterFold : {false, true}) {
    const std::string label = afterFold ? "after a start-up fold" : "fresh folder";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (afterFold) {
      OpenStore()->CreateRepair({});
      OpenStore();  // folds the journal into the snapshot and removes it
      ASSERT_EQ(Names(), std::vector<std::string>{"data.enc"}) << label;
    }
    auto store = OpenStore();
    faults_.failWrites = true;
    EXPECT_FALSE(store->CreateRepair({}).has_value()) << label;
    faults_.Heal();
    ASSERT_TRUE(store->CreateRepair({}).has_value()) << label;
    store.reset();
    EXPECT_EQ(OpenStore()->ListRepairs().size(), afterFold ? 2u : 1u) << label;
  }
}

TEST_F(StateFileTest, ANewJournalCountsOnlyOnceItsNameIsOnDisk) {
  faults_.failFolderSyncs = true;
  auto store = OpenStore();
  EXPECT_FALSE(store->CreateRepair({}).has_value());
  faults_.Heal();
  EXPECT_EQ(store->CreateRepair({})->reference, "TR-1001");
  store.reset();
  EXPECT_EQ(OpenStore()->ListRepairs().size(), 1u);
}

TEST_F(StateFileTest, ATornJournalEndIsDroppedAndCutOff) {
  std::vector<size_t> ends;
  {
    auto store = OpenStore();
    for (int i = 0; i < 3; ++i) {
      store->CreateRepair({});
      ends.push_back(fs::file_size(JournalPath()));
    }
  }
  const std::string whole = ReadBytes(JournalPath());
  struct Case {
    const char* name;
    size_t cut;          // bytes kept of the journal
    size_t repairsKept;  // whole records before the cut
  };
  const Case cases[] = {
      {"nothing torn", ends[2], 3},
      {"inside the last record", ends[2] - 1, 2},
      {"inside the last record's head", ends[1] + 5, 2},
      {"only the first record left, torn", ends[0] - 10, 0},
      {"right after a record", ends[1], 2},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    WriteBytesTo(JournalPath(), whole.substr(0, c.cut));
    {
      std::unique_ptr<Store> store = std::make_unique<Store>(File());
      EXPECT_EQ(store->ListRepairs().size(), c.repairsKept) << c.name;
      // The next change follows the last whole record, and can be read back.
      store->CreateRepair({});
    }
    EXPECT_EQ(OpenStore()->ListRepairs().size(), c.repairsKept + 1) << c.name;
    EXPECT_EQ(Names(), (std::vector<std::string>{"data.enc"})) << c.name;
  }
}

// A last record written whole but damaged may hold a change that was
// answered: whatever byte was hit, it is kept aside before the journal is
// cut back to the records before it. (One cut short was never answered:
// the test above sees it cut with nothing kept.)
TEST_F(StateFileTest, ADamagedLastRecordIsKeptAsideBeforeTheCut) {
  std::vector<size_t> ends;
  {
    auto store = OpenStore();
    for (int i = 0; i < 2; ++i) {
      store->CreateRepair({});
      ends.push_back(fs::file_size(JournalPath()));
    }
  }
  const std::string whole = ReadBytes(JournalPath());
  const std::string aside = (dir_ / "data.journal.unreadable-20261215T101500Z").string();
  // Each byte of the head (its magic and its length), and
  // the first and last bytes of the nonce, the ciphertext and the tag.
  const size_t record = ends[0], last = ends[1] - 1;
  std::vector<size_t> hits = {record + 8, record + 19, record + 20, (record + last) / 2,
                              last - 16,  last - 15,   last};
  for (size_t at = record; at < record + 8; ++at) hits.push_back(at);
  for (size_t at : hits) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::string damaged = whole;
    damaged[at] ^= 0x01;
    WriteBytesTo(JournalPath(), damaged);
    {
      auto store = OpenStore();
      EXPECT_EQ(store->ListRepairs().size(), 1u) << "byte " << at;
      ASSERT_TRUE(store->CreateRepair({}).has_value()) << "byte " << at;
    }
    ASSERT_EQ(ReadBytes(aside), damaged.substr(ends[0])) << "byte " << at;
    EXPECT_EQ(OpenStore()->ListRepairs().size(), 2u) << "byte " << at;
  }

  // When the copy cannot be written, nothing is cut, and nothing is added
  // after the damage for the rest of the run.
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  std::string damaged = whole;
  damaged[last] ^= 0x01;
  WriteBytesTo(JournalPath(), damaged);
  faults_.failWrites = true;
  auto store = OpenStore();
  faults_.Heal();
  EXPECT_FALSE(store->CreateRepair({}).has_value());
  EXPECT_EQ(ReadBytes(JournalPath()), damaged);
  EXPECT_FALSE(fs::exists(aside));
}

TEST_F(StateFileTest, ADamagedJournalIsSetAsideAfterTakingWhatCanBeRead) {
  std::vector<size_t> ends;
  {
    auto store = OpenStore();
    for (int i = 0; i < 3; ++i) {
      store->CreateRepair({});
      ends.push_back(fs::file_size(JournalPath()));
    }
  }
  std::string damaged = ReadBytes(JournalPath());
  damaged[ends[0] + 20] ^= 0x01;  // inside the second record's sealed bytes
  WriteBytesTo(JournalPath(), damaged);
  auto store = OpenStore();
  EXPECT_EQ(store->ListRepairs().size(), 1u);
  EXPECT_EQ(ReadBytes((dir_ / "data.journal.unreadable-20261215T101500Z").string()), damaged);
  // The next reference is not reused from what was read.
  EXPECT_EQ(store->CreateRepair({})->reference, "TR-1002");
}

TEST_F(StateFileTest, AFileWrittenBeforeTheJournalLoadsUnchanged) {
  // An outbox entry of that time carries a full copy of its record; the
  // copy is not used, the record as it stands is.
  WriteSealed(
      R"({"settings":{"storeName":"Atelier","refPrefix":"TR"},"repairs":{"r_1":{"id":"r_1",)"
      R"("reference":"TR-1001","notes":"kept","costs":[],"payments":[],"createdAt":"2026-01-01T00:00:00Z"}},)"
      R"("seq":1,"outbox":{"repair:r_1":{"kind":"repair","localId":"r_1","data":{"id":"r_1",)"
      R"("notes":"old copy"},"deleted":false}},"syncCursor":"C"})");
  auto store = OpenStore();
  EXPECT_EQ(store->GetSettings().storeName, "Atelier");
  EXPECT_EQ(store->SyncCursor(), "C");
  std::vector<OutgoingChange> pending = store->PendingChanges();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].item.Key(), "repair:r_1");
  EXPECT_EQ(RepairFromJSON(*ParseFirstValue(*pending[0].data)).notes, "kept");
  EXPECT_EQ(store->CreateRepair({})->reference, "TR-1002");
  EXPECT_EQ(Names(), (std::vector<std::string>{"data.enc", "data.journal"}));
}

TEST_F(StateFileTest, TheJournalIsFoldedOnceItGrows) {
  constexpr uint64_t kFold = 16 << 10;
  {
    Store store(File(kPrint, kFold));
    for (int i = 0; i < 60; ++i) {
      Repair r;
      r.notes = std::string(400, 'n');
      store.CreateRepair(r);
    }
  }
  // Folded at least once on the way: the journal holds only what came after.
  ASSERT_TRUE(fs::exists(Path()));
  auto takeAll = [](int64_t, std::string_view) { return true; };
  EXPECT_LT(ReadJournal(kPrint, ReadBytes(JournalPath()), takeAll).records, 60u);
  Store store(File(kPrint, kFold));
  EXPECT_EQ(store.ListRepairs().size(), 60u);
  EXPECT_EQ(store.CreateRepair({})->reference, "TR-1061");
}

TEST_F(StateFileTest, ChangesFromSeveralThreadsWhileFoldingAllSurvive) {
  constexpr uint64_t kFold = 8 << 10;
  constexpr int kThreads = 6, kEach = 40;
  std::set<std::string> ids;
  std::mutex idsMu;
  {
    Store store(File(kPrint, kFold));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kEach; ++i) {
          std::string id = store.CreateRepair({})->id;
          ASSERT_TRUE(store
                          .UpdateRepair(id,
                                        [&](Repair& r) {
                                          r.payments->push_back({"p", i + 1, "t", ""});
                                        })
                          .saved);
          std::lock_guard<std::mutex> lock(idsMu);
          ids.insert(id);
        }
      });
    }
    for (std::thread& t : threads) t.join();
  }
  Store store(File(kPrint, kFold));
  std::vector<Repair> list = store.ListRepairs();
  ASSERT_EQ(list.size(), ids.size());
  std::set<std::string> references;
  for (const Repair& r : list) {
    EXPECT_TRUE(ids.count(r.id));
    EXPECT_GT(r.amountPaid, 0);
    references.insert(r.reference);
  }
  EXPECT_EQ(references.size(), size_t{kThreads * kEach});
  EXPECT_EQ(store.PendingCount(), size_t{kThreads * kEach});
}

// A power cut at each step of a run that appends and folds: whatever was
// answered survives, nothing half-done shows, and the files open.
TEST_F(StateFileTest, APowerCutAtAnyStepKeepsEveryAnsweredChange) {
  constexpr uint64_t kFold = 4 << 10;
  constexpr int kChanges = 24;
  // The same run on a healthy disk gives the state after each change.
  auto run = [&](std::vector<std::string>* states) {
    int ids = 0, clock = 0;
    StoreSources fixed{
        [&] { return "2026-12-15T10:00:" + std::to_string(10 + clock++ % 50) + "Z"; },
        [&] { return "r_" + std::to_string(++ids); }};
    Store store(File(kPrint, kFold), fixed);
    int answered = 0;
    for (int i = 0; i < kChanges; ++i) {
      bool ok;
      if (i % 3 == 0) {
        Repair r;
        r.notes = std::string(300, 'a' + i % 26);
        ok = store.CreateRepair(r).has_value();
      } else {
        ok = store
                 .UpdateRepair("r_" + std::to_string(ids),
                               [&](Repair& r) {
                                 r.payments->push_back({"p" + std::to_string(i), 100 * i, "t", ""});
                               })
                 .saved;
      }
      if (!ok) break;
      ++answered;
      if (states) states->push_back(Snapshot(store));
    }
    return answered;
  };
  std::vector<std::string> states;
  ASSERT_EQ(run(&states), kChanges);
  int cut = 0;
  for (;; ++cut) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    faults_.RestorePower();
    faults_.cutPowerAt = faults_.operations() + cut;
    int answered = run(nullptr);
    const bool cutHappened = faults_.powerCut();
    faults_.RestorePower();
    const std::string label = "cut at step " + std::to_string(cut);
    auto reopened = OpenStore();
    std::string state = Snapshot(*reopened);
    // What was answered is there; the change in flight may be there too.
    if (answered == 0) {
      EXPECT_TRUE(state == Snapshot(Store(nullptr)) || state == states[0]) << label;
    } else {
      EXPECT_TRUE(state == states[answered - 1] ||
                  (answered < kChanges && state == states[answered]))
          << label << " after " << answered << " answered";
    }
    if (!cutHappened) break;
  }
  // Every change took at least an append and its flush, and a snapshot a
  // write, a rename and folder flushes.
  EXPECT_GT(cut, kChanges + 4);
}

TEST_F(StateFileTest, TheOutboxSendsTheRecordAsItStandsAfterARestart) {
  std::string id;
  {
    auto store = OpenStore();
    Repair r;
    r.customerName = "<Amine & fils>";
    id = store->CreateRepair(r)->id;
    store->SaveSettings(store->GetSettings());
    store->UpdateRepair(id, [](Repair& x) { x.notes = "latest"; });
  }
  auto store = OpenStore();
  std::vector<OutgoingChange> pending = store->PendingChanges();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].item.Key(), "repair:" + id);
  EXPECT_EQ(*pending[0].data, *store->GetRepairJSON(id));
  EXPECT_EQ(RepairFromJSON(*ParseFirstValue(*pending[0].data)).notes, "latest");
  EXPECT_EQ(pending[1].item.Key(), "setting:main");
  EXPECT_EQ(*pending[1].data, SettingsJSON(store->GetSettings()));
}

// The shop's data, written before the machine's identity changed, opens
// with the copy of the key kept for the user, and is sealed again under the
// new one: snapshot and journal alike.
TEST_F(StateFileTest, DataOfAnEarlierIdentityOpensWithTheProtectedKeyAndIsSealedAgain) {
  struct Case {
    const char* name;
    int runs;  // each makes one repair; a start folds what the last left
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"journal only", 1, {"data.journal", "data.key"}},
      {"snapshot and journal", 2, {"data.enc", "data.journal", "data.key"}},
      {"snapshot only", 3, {"data.enc", "data.key"}},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    FakeUserSecretProtector protector;
    for (int run = 0; run < c.runs; ++run) {
      Store store(File(kPrint, StateFile::kMinFoldBytes, &protector));
      if (run < 2) {
        ASSERT_TRUE(store.CreateRepair({}).has_value()) << c.name;
      }
    }
    ASSERT_EQ(Names(), c.files) << c.name;
    {
      Store store(File(kOtherPrint, StateFile::kMinFoldBytes, &protector));
      EXPECT_FALSE(store.HoldsUnreadableData()) << c.name;
      EXPECT_EQ(store.ListRepairs().size(), size_t(std::min(c.runs, 2))) << c.name;
      EXPECT_EQ(Names(), (std::vector<std::string>{"data.enc", "data.key"})) << c.name;
      EXPECT_TRUE(std::holds_alternative<std::string>(OpenState(kOtherPrint, ReadBytes(Path()))));
      auto kept = protector.Unprotect(ReadBytes((dir_ / "data.key").string()));
      const DataKey key = DeriveDataKey(kOtherPrint);
      EXPECT_EQ(kept, std::string(key.begin(), key.end())) << c.name;
      ASSERT_TRUE(store.CreateRepair({}).has_value()) << c.name;
    }
    // Everything is now under the new key alone.
    EXPECT_EQ(OpenStore(kOtherPrint)->ListRepairs().size(), size_t(std::min(c.runs, 2) + 1))
        << c.name;
  }
}

// Without a key that opens it (another Windows user, a system that
// refuses), the data is held untouched; the machine's identity put back
// brings it back; starting anew sets it aside with its key's copy.
TEST_F(StateFileTest, DataNoKeyOpensIsHeldUntilSetAside) {
  struct Case {
    const char* name;
    std::string user;
    bool refuse;
  };
  const Case cases[] = {{"another user", "someone else", false}, {"refused", "shop", true}};
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    FakeUserSecretProtector shop;
    {
      Store store(File(kPrint, StateFile::kMinFoldBytes, &shop));
      store.CreateRepair({});
    }
    const std::vector<std::string> before = Names();
    const std::string journal = ReadBytes(JournalPath());
    const std::string keyCopy = ReadBytes((dir_ / "data.key").string());
    FakeUserSecretProtector other(c.user);
    other.refuse = c.refuse;
    {
      Store store(File(kOtherPrint, StateFile::kMinFoldBytes, &other));
      EXPECT_TRUE(store.HoldsUnreadableData()) << c.name;
      EXPECT_FALSE(store.CreateRepair({}).has_value()) << c.name;
    }
    EXPECT_EQ(Names(), before) << c.name;
    EXPECT_EQ(ReadBytes(JournalPath()), journal) << c.name;
    EXPECT_EQ(ReadBytes((dir_ / "data.key").string()), keyCopy) << c.name;
    // Folded into a snapshot by that start.
    EXPECT_EQ(OpenStore(kPrint)->ListRepairs().size(), 1u) << c.name;
    const std::string snapshot = ReadBytes(Path());

    Store store(File(kOtherPrint, StateFile::kMinFoldBytes, &other));
    ASSERT_TRUE(store.StartAnew()) << c.name;
    std::vector<std::string> expected = {"data.enc.unreadable-20261215T101500Z",
                                         "data.key.unreadable-20261215T101500Z"};
    if (!c.refuse) expected.insert(expected.begin() + 1, "data.key");
    EXPECT_EQ(Names(), expected) << c.name;
    EXPECT_EQ(ReadBytes((dir_ / "data.enc.unreadable-20261215T101500Z").string()), snapshot);
    EXPECT_EQ(store.CreateRepair({})->reference, "TR-1001") << c.name;
  }
}

TEST_F(StateFileTest, ARestoreReplacesHeldDataAndSetsItAside) {
  WriteBytes(std::get<std::string>(SealState(kOtherPrint, "{\"seq\":5}")));
  const std::string held = ReadBytes(Path());
  Store source(nullptr);
  source.CreateRepair({});
  auto store = OpenStore();
  ASSERT_TRUE(store->HoldsUnreadableData());
  ASSERT_EQ(store->Restore(source.WholeStateJSON(), Store::RestoredSecrets::kTakeTheBackups),
            Store::RestoreResult::kRestored);
  EXPECT_FALSE(store->HoldsUnreadableData());
  EXPECT_EQ(ReadBytes((dir_ / "data.enc.unreadable-20261215T101500Z").string()), held);
  EXPECT_EQ(OpenStore()->ListRepairs().size(), 1u);
}

// Records of two keys cannot share a journal: when the state cannot be
// sealed again, no change is taken, and the next start tries again.
TEST_F(StateFileTest, DataThatCannotBeSealedAgainRefusesChangesAndIsTriedAgain) {
  FakeUserSecretProtector protector;
  {
    Store store(File(kPrint, StateFile::kMinFoldBytes, &protector));
    store.CreateRepair({});
  }
  faults_.failRenames = true;
  {
    Store store(File(kOtherPrint, StateFile::kMinFoldBytes, &protector));
    EXPECT_EQ(store.ListRepairs().size(), 1u);
    EXPECT_FALSE(store.CreateRepair({}).has_value());
  }
  faults_.failRenames = false;
  Store store(File(kOtherPrint, StateFile::kMinFoldBytes, &protector));
  EXPECT_EQ(store.ListRepairs().size(), 1u);
  EXPECT_TRUE(store.CreateRepair({}).has_value());
}

TEST(StateDecoderTest, StrictTypes) {
  struct Case {
    const char* name;
    const char* json;
    bool loads;
  };
  const Case cases[] = {
      {"empty object", "{}", true},
      {"nulls everywhere", R"({"settings":null,"repairs":null,"seq":null,"outbox":null})", true},
      {"unknown keys", R"({"other":[1,2],"settings":{"extra":true}})", true},
      {"seq with fraction", R"({"seq":1.5})", false},
      {"seq as text", R"({"seq":"1"})", false},
      {"settings as list", R"({"settings":[]})", false},
      {"technicians with a number", R"({"settings":{"technicians":["a",1]}})", false},
      {"deleted as number", R"({"repairs":{"r":{"deleted":1}}})", false},
      {"payment amount as text", R"({"repairs":{"r":{"payments":[{"amount":"5"}]}}})", false},
      {"repairs as list", R"({"repairs":[]})", false},
      {"outbox data of the wrong type",
       R"({"outbox":{"repair:r":{"kind":"repair","localId":"r","data":"x","deleted":false}}})",
       false},
      {"cursor as number", R"({"syncCursor":5})", false},
      {"a list, not an object", "[]", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeState(c.json).has_value(), c.loads) << c.name;
  }
}

TEST(DataDirTest, FollowsTheEnvironment) {
  std::string base =
      (fs::temp_directory_path() / ("quorel-dd-" + std::to_string(getpid()))).string();
  struct Case {
    const char* local;
    const char* xdg;
    const char* home;
    std::string want;
  };
  const Case cases[] = {
      {"/L", "/X", "/H", "/L/Quorel Repair"},
      {"", "/X", "/H", "/X/Quorel Repair"},
      {nullptr, nullptr, "/H", "/H/.config/Quorel Repair"},
      {nullptr, nullptr, nullptr, "Quorel Repair"},
  };
  auto set = [](const char* name, const char* value, const std::string& prefix) {
    if (value) {
      setenv(name, (*value ? prefix + value : std::string()).c_str(), 1);
    } else {
      unsetenv(name);
    }
  };
  const char* home = getenv("HOME");
  std::string savedHome = home ? home : "";
  fs::path cwd = fs::current_path();
  fs::create_directories(base);
  fs::current_path(base);
  for (const Case& c : cases) {
    set("LOCALAPPDATA", c.local, base);
    set("XDG_CONFIG_HOME", c.xdg, base);
    set("HOME", c.home, base);
    std::string want = c.want.front() == '/' ? base + c.want : c.want;
    EXPECT_EQ(DataFolder(EnvironmentVariable("LOCALAPPDATA")), want);
    struct stat st;
    ASSERT_EQ(stat(want.c_str(), &st), 0) << want;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << want;
  }
  fs::current_path(cwd);
  unsetenv("LOCALAPPDATA");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", savedHome.c_str(), 1);
  fs::remove_all(base);
}

}  // namespace
}  // namespace quorel
