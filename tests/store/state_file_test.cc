// The sealed state file: round trips, load fallbacks, files set aside,
// permissions, and save failures injected through the file system.
#include "store/state_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "crypto/state_cipher.h"
#include "faulty_file_system.h"
#include "store/json_reader.h"
#include "store/json_writer.h"
#include "store/state_decoder.h"

namespace quorel {
namespace {

namespace fs = std::filesystem;
// The print given both to every StateFile and to encrypt, so files sealed with WriteSealed are
// ones the store can open. A different 64-character print plays another machine.
const std::string kPrint(64, 'c');

class StateFileTest : public ::testing::Test {
 protected:
  // One folder per test name and process, cleared first so a leftover from an earlier run cannot
  // affect Names().
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quorel-state-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Saves go through faults_, so a test can switch faults on. The fixed clock text appears in the
  // names of files set aside.
  std::unique_ptr<StateFile> File(const std::string& fp = kPrint) {
    return std::make_unique<StateFile>(dir_.string(), fp, faults_,
                                       [] { return "20261215T101500Z"; });
  }
  // Each call loads the folder afresh, which is how tests check what actually reached the disk.
  std::unique_ptr<Store> OpenStore(const std::string& fp = kPrint) {
    return std::make_unique<Store>(File(fp));
  }
  std::string Path() const { return (dir_ / "data.enc").string(); }
  std::string ReadBytes(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void WriteBytes(const std::string& bytes) const {
    std::ofstream(Path(), std::ios::binary | std::ios::trunc) << bytes;
  }
  void WriteSealed(const std::string& json) const {
    // std::get throws if encrypt did not return the sealed text, which fails the test instead of
    // writing nothing.
    WriteBytes(std::get<std::string>(encrypt(kPrint, json)));
  }
  // Sorted, so comparisons do not depend on directory order.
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
    // The first store is destroyed at the end of this block, before the second one opens the same
    // file.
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
    store->SetSyncCursor("cursor-1");
  }
  auto store = OpenStore();
  EXPECT_EQ(store->GetSettings().storeName, "Atelier");
  EXPECT_EQ(store->GetSettings().technicians, std::vector<std::string>{"Karim"});
  ASSERT_TRUE(store->GetRepair(id).has_value());
  EXPECT_EQ(store->GetRepair(id)->amountPaid, 2000);
  EXPECT_EQ(store->GetRepair(id)->price, 9000);
  EXPECT_EQ(store->SyncCursor(), "cursor-1");
  EXPECT_EQ(store->PendingChanges().size(), 3u);
  // Two creations used TR-1001 and TR-1002, so a kept counter gives TR-1003 next. The folder must
  // hold only data.enc, with no leftover temporary file.
  EXPECT_EQ(store->CreateRepair({})->reference, "TR-1003");
  EXPECT_EQ(Names(), std::vector<std::string>{"data.enc"});
}

TEST_F(StateFileTest, FileIsOwnerOnlyAndHoldsNoClearText) {
  auto store = OpenStore();
  Repair r;
  r.customerName = "Zoubir Benali";
  r.customerPhone = "0551234567";
  store->CreateRepair(r);
  struct stat st;
  ASSERT_EQ(stat(Path().c_str(), &st), 0);
  // The file must be readable and writable by its owner only, and contain neither the customer's
  // name, phone nor reference in plain form.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string bytes = ReadBytes(Path());
  EXPECT_EQ(bytes.find("Zoubir"), std::string::npos);
  EXPECT_EQ(bytes.find("0551234567"), std::string::npos);
  EXPECT_EQ(bytes.find("TR-1001"), std::string::npos);
}

TEST_F(StateFileTest, TwoSavesOfTheSameStateDiffer) {
  auto store = OpenStore();
  // ClearOutbox with no acks is used as a save that changes nothing. The two files keep the same
  // size but differ, so each save seals anew.
  store->ClearOutbox({});
  std::string first = ReadBytes(Path());
  store->ClearOutbox({});
  std::string second = ReadBytes(Path());
  EXPECT_EQ(first.size(), second.size());
  EXPECT_NE(first, second);
}

// Without a file the store starts from defaults, and nothing is written or set aside until a
// change.
TEST_F(StateFileTest, MissingFileGivesDefaultsAndSetsNothingAside) {
  auto store = OpenStore();
  EXPECT_EQ(store->GetSettings().refPrefix, "TR");
  EXPECT_TRUE(Names().empty());
}

TEST_F(StateFileTest, UnreadableFilesAreSetAsideUnchanged) {
  std::string good = std::get<std::string>(encrypt(kPrint, "{\"seq\":5}"));
  std::string flipped = good;
  // Flips one bit in the middle of an otherwise valid sealed file.
  flipped[good.size() / 2] ^= 0x01;
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Each case is unreadable in a different way: damaged sealing, a different print, or contents
  // that do not decode strictly.
  const Case cases[] = {
      {"empty", ""},
      {"shorter than a nonce", good.substr(0, 11)},
      {"shorter than nonce and tag", good.substr(0, 27)},
      {"truncated", good.substr(0, good.size() - 1)},
      {"one byte flipped", flipped},
      {"another machine's", std::get<std::string>(encrypt(std::string(64, 'd'), "{\"seq\":5}"))},
      {"not json inside", std::get<std::string>(encrypt(kPrint, "{\"seq\":"))},
      {"a price as text",
       std::get<std::string>(encrypt(kPrint, R"({"repairs":{"r_1":{"id":"r_1","price":"12"}}})"))},
      {"trailing text", std::get<std::string>(encrypt(kPrint, "{} x"))},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    WriteBytes(c.bytes);
    auto store = OpenStore();
    EXPECT_EQ(store->GetSettings().refPrefix, "TR") << c.name;
    // The unreadable file is renamed with the clock text and kept byte for byte, and the store
    // starts from defaults.
    EXPECT_EQ(Names(), std::vector<std::string>{"data.enc.unreadable-20261215T101500Z"}) << c.name;
    EXPECT_EQ(ReadBytes((dir_ / "data.enc.unreadable-20261215T101500Z").string()), c.bytes)
        << c.name;
    // The first change writes a fresh file beside the one set aside.
    EXPECT_EQ(store->CreateRepair({})->reference, "TR-1001") << c.name;
    // One set-aside file plus the fresh data.enc.
    EXPECT_EQ(Names().size(), 2u) << c.name;
  }
}

// Both set-asides get the same clock text, so the second takes a "-2" suffix instead of replacing
// the first.
TEST_F(StateFileTest, SettingAsideNeverOverwritesAnEarlierOne) {
  WriteBytes("first");
  OpenStore();
  WriteBytes("second");
  OpenStore();
  EXPECT_EQ(Names(), (std::vector<std::string>{"data.enc.unreadable-20261215T101500Z",
                                               "data.enc.unreadable-20261215T101500Z-2"}));
  EXPECT_EQ(ReadBytes((dir_ / "data.enc.unreadable-20261215T101500Z").string()), "first");
}

// When the rename is refused, the store refuses every later creation, even after renames work
// again, and the original bytes stay in data.enc.
TEST_F(StateFileTest, AFileThatCannotBeSetAsideIsNeverOverwritten) {
  WriteBytes("precious but unreadable");
  faults_.failRenames = true;
  auto store = OpenStore();
  EXPECT_FALSE(store->CreateRepair({}).has_value());
  faults_.failRenames = false;
  // Nothing can be kept for the rest of the run, so nothing is accepted.
  EXPECT_FALSE(store->CreateRepair({}).has_value());
  EXPECT_EQ(ReadBytes(Path()), "precious but unreadable");
  EXPECT_TRUE(store->ListRepairs().empty());
}

// Null repairs and absent settings load as empty, so prefix and language are "". The kept seq of 3
// steps to 4, giving TR-1004.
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
  // Joins the settings, the repair list and the cursor, then one line per queued entry.
  std::string out = SettingsJSON(store.GetSettings()) + "\n" + store.ListRepairsJSON() + "\n" +
                    store.SyncCursor();
  std::vector<OutboxItem> pending = store.PendingChanges();
  // Sorted by key, so two snapshots compare equal whatever order PendingChanges returns.
  std::sort(pending.begin(), pending.end(),
            [](const OutboxItem& a, const OutboxItem& b) { return a.Key() < b.Key(); });
  for (const OutboxItem& item : pending) {
    out += "\n" + item.Key() + (item.deleted ? " deleted " : " ") + *item.data;
  }
  return out;
}

TEST_F(StateFileTest, AChangeThatCannotBeSavedIsNotKept) {
  struct Fault {
    const char* name;
    // A pointer to one switch of FaultyFileSystem, set on faults_ with .* below.
    std::atomic<bool> FaultyFileSystem::*flag;
    bool reachesTheFile;  // the new state is in "data.enc" before the failure
  };
  // Only the folder flush fails after the new file has taken data.enc's place. For it, the disk
  // may hold the new bytes though the store reports failure.
  const Fault faults[] = {
      {"write refused", &FaultyFileSystem::failWrites, false},
      {"half written", &FaultyFileSystem::writePartlyThenFail, false},
      {"file flush", &FaultyFileSystem::failFileSyncs, false},
      {"rename", &FaultyFileSystem::failRenames, false},
      {"folder flush", &FaultyFileSystem::failFolderSyncs, true},
  };
  // Each change says whether the store accepted it.
  struct Change {
    const char* name;
    std::function<bool(Store&, const std::string& id)> make;
  };
  // Turns a repair mutation into a change that counts as accepted only when it was saved and a
  // repair came back.
  auto update = [](std::function<void(Repair&)> mutation) {
    return [mutation](Store& s, const std::string& id) {
      RepairUpdate update = s.UpdateRepair(id, mutation);
      return update.saved && update.repair.has_value();
    };
  };
  // One change for each kind of write the store makes, each tried against every fault.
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
         // Acknowledges every queued entry at its current version.
         std::vector<OutboxAck> acks;
         for (const OutboxItem& item : s.PendingChanges())
           acks.push_back({item.Key(), item.version});
         return s.ClearOutbox(acks);
       }},
      {"cursor", [](Store& s, const std::string&) { return s.SetSyncCursor("T9"); }},
  };
  for (const Fault& fault : faults) {
    for (const Change& change : changes) {
      const std::string label = std::string(fault.name) + " / " + change.name;
      fs::remove_all(dir_);
      fs::create_directories(dir_);
      // Faults go off before opening, so the baseline below is saved normally.
      faults_.Heal();
      auto store = OpenStore();
      store->CreateRepair({});
      store->SetSyncCursor("T1");
      const std::string id = store->ListRepairs().at(0).id;
      // Baseline: one repair and cursor "T1", taken both in memory and as file bytes.
      const std::string before = Snapshot(*store), beforeBytes = ReadBytes(Path());

      faults_.*fault.flag = true;
      EXPECT_FALSE(change.make(*store, id)) << label;
      faults_.Heal();
      // A refused change must leave nothing behind in memory either.
      EXPECT_EQ(Snapshot(*store), before) << label;
      if (!fault.reachesTheFile) {
        EXPECT_EQ(ReadBytes(Path()), beforeBytes) << label;
        // A fresh load must also see the baseline, not the refused change.
        EXPECT_EQ(Snapshot(*OpenStore()), before) << label;
      }
      // No temporary or set-aside file may be left by the failure.
      EXPECT_EQ(Names(), std::vector<std::string>{"data.enc"}) << label;

      // With the disk back, the next change is saved, takes the next number,
      // and the file holds exactly the changes that were accepted.
      Repair next;
      next.notes = "after";
      std::optional<Repair> created = store->CreateRepair(next);
      ASSERT_TRUE(created.has_value()) << label;
      // TR-1002 shows the refused creation did not use up a reference number.
      EXPECT_EQ(created->reference, "TR-1002") << label;
      const std::string accepted = Snapshot(*store);
      // The store is released first, so the comparison is against a load of the file alone.
      store.reset();
      EXPECT_EQ(Snapshot(*OpenStore()), accepted) << label;
    }
  }
}

// Queued data holding characters that JSON escapes must come back identical, in the same order,
// after a reopen.
TEST_F(StateFileTest, OutboxDataIsWrittenBackByteForByte) {
  auto store = OpenStore();
  Repair r;
  r.customerName = "<Amine & fils>";
  store->CreateRepair(r);
  store->SaveSettings(store->GetSettings());
  std::vector<OutboxItem> before = store->PendingChanges();
  auto reopened = OpenStore();
  std::vector<OutboxItem> after = reopened->PendingChanges();
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(before[i].Key(), after[i].Key());
    EXPECT_EQ(*before[i].data, *after[i].data);
    EXPECT_EQ(before[i].deleted, after[i].deleted);
  }
}

TEST(StateDecoderTest, StrictTypes) {
  struct Case {
    const char* name;
    const char* json;
    bool loads;
  };
  // Nulls and unknown keys are accepted, but any value of the wrong type anywhere refuses the
  // whole state.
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
  // LOCALAPPDATA comes first, then XDG_CONFIG_HOME, then HOME/.config. With none set, the name is
  // used relative to the working folder. An empty variable counts as unset.
  const Case cases[] = {
      {"/L", "/X", "/H", "/L/Quorel Repair"},
      {"", "/X", "/H", "/X/Quorel Repair"},
      {nullptr, nullptr, "/H", "/H/.config/Quorel Repair"},
      {nullptr, nullptr, nullptr, "Quorel Repair"},
  };
  // A non-empty value is placed under base so every folder is created inside the temp area. ""
  // sets an empty variable, and nullptr removes it.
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
  // Working from base makes the relative fallback land there too.
  fs::current_path(base);
  for (const Case& c : cases) {
    set("LOCALAPPDATA", c.local, base);
    set("XDG_CONFIG_HOME", c.xdg, base);
    set("HOME", c.home, base);
    std::string want = c.want.front() == '/' ? base + c.want : c.want;
    EXPECT_EQ(dataDir(), want);
    struct stat st;
    ASSERT_EQ(stat(want.c_str(), &st), 0) << want;
    // dataDir must create the folder, readable only by its owner.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << want;
  }
  // Restores the working folder and HOME so later tests run unaffected.
  fs::current_path(cwd);
  unsetenv("LOCALAPPDATA");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", savedHome.c_str(), 1);
  fs::remove_all(base);
}

}  // namespace
}  // namespace quorel
