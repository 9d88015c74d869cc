// The sealed state file: round trips, load fallbacks, files set aside,
// permissions, and save failures injected through the file system.
#include "store/state_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "crypto/state_cipher.h"
#include "store/json_reader.h"
#include "store/state_decoder.h"

namespace quorel {
namespace {

namespace fs = std::filesystem;
const std::string kPrint(64, 'c');

// The real file system, with faults that a test can switch on.
class FaultyFileSystem : public FileSystem {
 public:
  bool failWrites = false, failRenames = false, writePartlyThenFail = false;
  int renames = 0;

  ReadStatus ReadWhole(const std::string& p, std::string* out) override {
    return real_.ReadWhole(p, out);
  }
  bool WriteDurably(const std::string& p, std::string_view bytes, unsigned mode) override {
    if (writePartlyThenFail) {
      real_.WriteDurably(p, bytes.substr(0, bytes.size() / 2), mode);
      return false;
    }
    return !failWrites && real_.WriteDurably(p, bytes, mode);
  }
  bool Rename(const std::string& from, const std::string& to) override {
    ++renames;
    return !failRenames && real_.Rename(from, to);
  }
  bool SyncFolder(const std::string& p) override { return real_.SyncFolder(p); }
  bool Remove(const std::string& p) override { return real_.Remove(p); }
  bool Exists(const std::string& p) override { return real_.Exists(p); }
  bool MakeFolders(const std::string& p, unsigned mode) override {
    return real_.MakeFolders(p, mode);
  }

 private:
  FileSystem& real_ = DefaultFileSystem();
};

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

  std::unique_ptr<StateFile> File(const std::string& fp = kPrint) {
    return std::make_unique<StateFile>(dir_.string(), fp, faults_,
                                       [] { return "20261215T101500Z"; });
  }
  std::unique_ptr<Store> OpenStore(const std::string& fp = kPrint) {
    return std::make_unique<Store>(fp, File(fp));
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
    WriteBytes(std::get<std::string>(encrypt(kPrint, json)));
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
    id = store->CreateRepair(r).id;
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
  EXPECT_EQ(store->CreateRepair({}).reference, "TR-1003");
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
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string bytes = ReadBytes(Path());
  EXPECT_EQ(bytes.find("Zoubir"), std::string::npos);
  EXPECT_EQ(bytes.find("0551234567"), std::string::npos);
  EXPECT_EQ(bytes.find("TR-1001"), std::string::npos);
}

TEST_F(StateFileTest, TwoSavesOfTheSameStateDiffer) {
  auto store = OpenStore();
  store->ClearOutbox({});
  std::string first = ReadBytes(Path());
  store->ClearOutbox({});
  std::string second = ReadBytes(Path());
  EXPECT_EQ(first.size(), second.size());
  EXPECT_NE(first, second);
}

TEST_F(StateFileTest, MissingFileGivesDefaultsAndSetsNothingAside) {
  auto store = OpenStore();
  EXPECT_EQ(store->GetSettings().refPrefix, "TR");
  EXPECT_TRUE(Names().empty());
}

TEST_F(StateFileTest, UnreadableFilesAreSetAsideUnchanged) {
  std::string good = std::get<std::string>(encrypt(kPrint, "{\"seq\":5}"));
  std::string flipped = good;
  flipped[good.size() / 2] ^= 0x01;
  struct Case {
    const char* name;
    std::string bytes;
  };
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
    EXPECT_EQ(Names(), std::vector<std::string>{"data.enc.unreadable-20261215T101500Z"}) << c.name;
    EXPECT_EQ(ReadBytes((dir_ / "data.enc.unreadable-20261215T101500Z").string()), c.bytes)
        << c.name;
    // The first change writes a fresh file beside the one set aside.
    EXPECT_EQ(store->CreateRepair({}).reference, "TR-1001") << c.name;
    EXPECT_EQ(Names().size(), 2u) << c.name;
  }
}

TEST_F(StateFileTest, SettingAsideNeverOverwritesAnEarlierOne) {
  WriteBytes("first");
  OpenStore();
  WriteBytes("second");
  OpenStore();
  EXPECT_EQ(Names(), (std::vector<std::string>{"data.enc.unreadable-20261215T101500Z",
                                               "data.enc.unreadable-20261215T101500Z-2"}));
  EXPECT_EQ(ReadBytes((dir_ / "data.enc.unreadable-20261215T101500Z").string()), "first");
}

TEST_F(StateFileTest, AFileThatCannotBeSetAsideIsNeverOverwritten) {
  WriteBytes("precious but unreadable");
  faults_.failRenames = true;
  auto store = OpenStore();
  store->CreateRepair({});
  faults_.failRenames = false;
  store->CreateRepair({});
  EXPECT_EQ(ReadBytes(Path()), "precious but unreadable");
  EXPECT_EQ(store->ListRepairs().size(), 2u);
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
  EXPECT_EQ(store->CreateRepair({}).reference, "TR-1004");
  EXPECT_EQ(store->GetSettings().refPrefix, "TR");
}

TEST_F(StateFileTest, SaveFailuresLoseNothing) {
  auto store = OpenStore();
  store->CreateRepair({});
  std::string before = ReadBytes(Path());
  for (int fault = 0; fault < 3; ++fault) {
    faults_.failWrites = fault == 0;
    faults_.writePartlyThenFail = fault == 1;
    faults_.failRenames = fault == 2;
    Repair r;
    r.notes = "while failing " + std::to_string(fault);
    store->CreateRepair(r);
    EXPECT_EQ(ReadBytes(Path()), before) << fault;
    EXPECT_EQ(Names(), std::vector<std::string>{"data.enc"}) << fault;
  }
  faults_.failWrites = faults_.writePartlyThenFail = faults_.failRenames = false;
  EXPECT_EQ(store->ListRepairs().size(), 4u);
  store->SetSyncCursor("after");
  auto reopened = OpenStore();
  EXPECT_EQ(reopened->ListRepairs().size(), 4u);
  EXPECT_EQ(reopened->PendingChanges().size(), 4u);
  EXPECT_EQ(reopened->SyncCursor(), "after");
}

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
    EXPECT_EQ(dataDir(), want);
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
