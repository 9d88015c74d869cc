// The secrets kept in the state, restoring a state on another machine, and
// the automatic backups: their schedule on a clock the test moves, their
// names, the rotation, and a folder that refuses them.
#include "backups/backups.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "crypto/backup_file.h"
#include "json/json_writer.h"
#include "storage/faulty_file_system.h"
#include "storage/state_decoder.h"
#include "storage/state_file.h"

namespace quorel {
namespace {

namespace fs = std::filesystem;
const std::string kHere(64, 'a');   // this machine's fingerprint
const std::string kOther(64, 'b');  // the machine a backup comes from
constexpr uint32_t kFewIterations = 1000;

// The store's clock, moved by the test while no backup is being made.
class Clock {
 public:
  void Set(std::string now) {
    std::lock_guard<std::mutex> lock(mu_);
    now_ = std::move(now);
  }
  std::string Now() {
    std::lock_guard<std::mutex> lock(mu_);
    return now_;
  }

 private:
  std::mutex mu_;
  std::string now_ = "2026-12-15T09:00:00Z";
};

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> Files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.is_regular_file()) files[e.path().filename().string()] = ReadBytes(e.path());
  }
  return files;
}

class BackupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("quorel-backups-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
             std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(Here());
    fs::create_directories(There());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path Here() const { return root_ / "here"; }
  fs::path There() const { return root_ / "there"; }
  fs::path OwnBackups() const { return Here() / "Backups"; }

  std::unique_ptr<Store> Open(const fs::path& folder, const std::string& print) {
    int ids = 0;
    return std::make_unique<Store>(std::make_unique<StateFile>(folder.string(), print, faults_,
                                                               [] { return "20261215T101500Z"; }),
                                   StoreSources{[this] { return clock_.Now(); },
                                                [ids, print]() mutable {
                                                  return print.substr(0, 1) + std::to_string(++ids);
                                                }});
  }

  // A shop with repairs, settings, an outbox, a cursor and every secret.
  static void Fill(Store& store) {
    Settings s = store.GetSettings();
    s.storeName = "Réparation Atlas الأطلس";
    store.SaveSettings(s);
    Repair r;
    r.customerName = "Yacine";
    r.price = 4500;
    std::string id = store.CreateRepair(r)->id;
    store.RecordPayment(id, PaymentChange{std::nullopt, 1000});
    store.CreateRepair({});
    store.AcknowledgeSync({{"setting:main", 1}}, "cursor-7");
    store.SetAccountToken("tok-abc");
    store.SetBackupPassword("mot de passe sûr");
    store.SetBackupFolder("/media/usb");
  }

  std::vector<std::string> BackupNames(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
      std::string name = e.path().filename().string();
      if (!BackupFileTime(name).empty()) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
  FaultyFileSystem faults_;
  Clock clock_;
};

TEST_F(BackupsTest, SecretsAreKeptAcrossRunsAndLeftOutWhenEmpty) {
  std::string fresh;
  {
    auto store = Open(Here(), kHere);
    fresh = store->WholeStateJSON();
    for (const char* key : {"backupPassword", "backupFolder", "accountToken"}) {
      EXPECT_EQ(fresh.find(key), std::string::npos) << key;
    }
    Fill(*store);
  }
  {
    auto store = Open(Here(), kHere);  // from the journal
    EXPECT_EQ(store->AccountToken(), "tok-abc");
    EXPECT_EQ(store->BackupPassword(), "mot de passe sûr");
    EXPECT_EQ(store->BackupFolder(), "/media/usb");
    // Neither the settings nor anything a sync run sends holds a secret.
    std::string sent = SettingsJSON(store->GetSettings());
    for (const OutgoingChange& change : store->PendingChanges()) {
      ASSERT_TRUE(change.item.kind == "repair" || change.item.kind == "setting");
      if (change.data) sent += *change.data;
    }
    for (const char* secret : {"tok-abc", "mot de passe", "/media/usb"}) {
      EXPECT_EQ(sent.find(secret), std::string::npos) << secret;
    }
    // A removal is kept as such, also after the journal is folded.
    EXPECT_TRUE(store->SetAccountToken(""));
  }
  Open(Here(), kHere).reset();  // folds the journal into the snapshot
  auto store = Open(Here(), kHere);
  EXPECT_EQ(store->AccountToken(), "");
  EXPECT_EQ(store->BackupPassword(), "mot de passe sûr");
  EXPECT_EQ(store->WholeStateJSON().find("accountToken"), std::string::npos);
}

TEST_F(BackupsTest, ASecretThatCannotBeSavedIsTakenBack) {
  auto store = Open(Here(), kHere);
  ASSERT_TRUE(store->SetAccountToken("first"));
  faults_.failWrites = true;
  EXPECT_FALSE(store->SetAccountToken("second"));
  EXPECT_EQ(store->AccountToken(), "first");
  faults_.Heal();
  store.reset();
  EXPECT_EQ(Open(Here(), kHere)->AccountToken(), "first");
}

TEST_F(BackupsTest, ABackupRestoredOnAnotherMachineGivesTheSameStateByteForByte) {
  auto source = Open(There(), kOther);
  Fill(*source);
  const std::string sourceJSON = source->WholeStateJSON();
  Backups maker(*source, There().string(), faults_, kFewIterations);
  auto made = maker.MakeNow();
  ASSERT_TRUE(std::holds_alternative<BackupDownload>(made));
  const BackupDownload& download = std::get<BackupDownload>(made);
  EXPECT_EQ(download.fileName, "quorel-repair-Réparation-Atlas-الأطلس-20261215T090000Z.qrbackup");
  EXPECT_EQ(download.bytes.find("Yacine"), std::string::npos);

  // This machine has a shop of its own, with changes still in its journal.
  auto store = Open(Here(), kHere);
  Repair mine;
  mine.customerName = "Nadia";
  store->CreateRepair(mine);
  const std::string before = store->WholeStateJSON();
  const uint64_t version = store->ListVersion();

  auto opened = OpenBackup(download.bytes, "mot de passe sûr");
  ASSERT_TRUE(std::holds_alternative<std::string>(opened));
  ASSERT_EQ(store->Restore(std::get<std::string>(opened), Store::RestoredSecrets::kTakeTheBackups),
            Store::RestoreResult::kRestored);
  EXPECT_EQ(store->WholeStateJSON(), sourceJSON);
  EXPECT_NE(store->ListVersion(), version);
  ASSERT_EQ(store->ListRepairs().size(), 2u);
  EXPECT_EQ(store->AccountToken(), "tok-abc");

  // A change after the restore lands on the restored state, and both load.
  store->CreateRepair({});
  store.reset();
  auto reopened = Open(Here(), kHere);
  EXPECT_EQ(reopened->ListRepairs().size(), 3u);
  EXPECT_EQ(reopened->GetSettings().storeName, "Réparation Atlas الأطلس");
  EXPECT_EQ(reopened->SyncCursor(), "cursor-7");
  EXPECT_EQ(reopened->BackupPassword(), "mot de passe sûr");
  reopened.reset();

  // The state before the restore is kept aside, whole, journal included.
  const fs::path aside = Here() / "data.enc.before-restore-20261215T101500Z";
  ASSERT_TRUE(fs::exists(aside));
  const fs::path back = root_ / "back";
  fs::create_directories(back);
  fs::copy_file(aside, back / "data.enc");
  EXPECT_EQ(Open(back, kHere)->WholeStateJSON(), before);
}

// A backup from another shop brings its data, but this till keeps its own
// account token, backup password and extra folder unless the person asks
// for the backup's: its changes must not go to the other shop's account.
TEST_F(BackupsTest, ARestoreKeepsThisTillsAccountAndBackupSettingsUnlessAskedOtherwise) {
  auto source = Open(There(), kOther);
  Fill(*source);  // token "tok-abc", password "mot de passe sûr", folder "/media/usb"
  const std::string backup = source->WholeStateJSON();
  const struct {
    const char* name;
    Store::RestoredSecrets secrets;
    const char *token, *password, *folder;
  } cases[] = {
      {"kept", Store::RestoredSecrets::kKeepThisTills, "mine", "mon mot de passe", "/media/mine"},
      {"taken", Store::RestoredSecrets::kTakeTheBackups, "tok-abc", "mot de passe sûr",
       "/media/usb"},
  };
  for (const auto& c : cases) {
    fs::remove_all(Here());
    fs::create_directories(Here());
    {
      auto store = Open(Here(), kHere);
      store->SetAccountToken("mine");
      store->SetBackupPassword("mon mot de passe");
      store->SetBackupFolder("/media/mine");
      ASSERT_EQ(store->Restore(backup, c.secrets), Store::RestoreResult::kRestored) << c.name;
      EXPECT_EQ(store->ListRepairs().size(), 2u) << c.name;
    }
    auto reopened = Open(Here(), kHere);
    EXPECT_EQ(reopened->GetSettings().storeName, "Réparation Atlas الأطلس") << c.name;
    EXPECT_EQ(reopened->SyncCursor(), "cursor-7") << c.name;
    EXPECT_EQ(reopened->AccountToken(), c.token) << c.name;
    EXPECT_EQ(reopened->BackupPassword(), c.password) << c.name;
    EXPECT_EQ(reopened->BackupFolder(), c.folder) << c.name;
  }
}

TEST_F(BackupsTest, ASecondRestoreNeverWritesOverTheFirstOnesFileAside) {
  auto store = Open(Here(), kHere);
  store->CreateRepair({});
  const std::string first = store->WholeStateJSON();
  auto source = Open(There(), kOther);
  Fill(*source);
  ASSERT_EQ(store->Restore(source->WholeStateJSON(), Store::RestoredSecrets::kTakeTheBackups),
            Store::RestoreResult::kRestored);
  ASSERT_EQ(store->Restore(first, Store::RestoredSecrets::kTakeTheBackups),
            Store::RestoreResult::kRestored);
  const auto files = Files(Here());
  ASSERT_EQ(files.count("data.enc.before-restore-20261215T101500Z"), 1u);
  ASSERT_EQ(files.count("data.enc.before-restore-20261215T101500Z-2"), 1u);
  EXPECT_NE(files.at("data.enc.before-restore-20261215T101500Z"),
            files.at("data.enc.before-restore-20261215T101500Z-2"));
  EXPECT_EQ(store->WholeStateJSON(), first);
}

// Copies of the state from before a restore do not pile up: the newest
// five stay, the numbers of names taken in the same second read as numbers.
TEST_F(BackupsTest, OnlyTheNewestFiveCopiesFromBeforeARestoreAreKept) {
  std::ofstream(Here() / "data.enc.before-restore-20250101T000000Z") << "older";
  std::ofstream(Here() / "data.enc.before-restore-notes") << "not a copy";
  auto store = Open(Here(), kHere);
  auto source = Open(There(), kOther);
  Fill(*source);
  const std::string backup = source->WholeStateJSON();
  // The first finds no state to keep aside; the others keep eleven copies.
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(store->Restore(backup, Store::RestoredSecrets::kTakeTheBackups),
              Store::RestoreResult::kRestored);
  }
  std::vector<std::string> kept;
  for (const auto& [name, bytes] : Files(Here())) {
    if (name.starts_with("data.enc.before-restore-")) kept.push_back(name);
  }
  const std::string copy = "data.enc.before-restore-20261215T101500Z";
  EXPECT_EQ(kept, (std::vector<std::string>{copy + "-10", copy + "-11", copy + "-7", copy + "-8",
                                            copy + "-9", "data.enc.before-restore-notes"}));
}

TEST_F(BackupsTest, ARefusedRestoreChangesNothing) {
  auto store = Open(Here(), kHere);
  Fill(*store);
  const auto filesBefore = Files(Here());
  const std::string before = store->WholeStateJSON();
  const uint64_t version = store->ListVersion();
  for (const char* text : {"", "[]", "{\"repairs\":[]}", "{\"seq\":\"1\"}", "{\"settings\":"}) {
    EXPECT_EQ(store->Restore(text, Store::RestoredSecrets::kTakeTheBackups),
              Store::RestoreResult::kNotAState)
        << text;
  }
  // The disk refuses: the store and its files stay as they were.
  faults_.failRenames = true;
  EXPECT_EQ(store->Restore("{}", Store::RestoredSecrets::kTakeTheBackups),
            Store::RestoreResult::kNotSaved);
  faults_.Heal();
  EXPECT_EQ(store->WholeStateJSON(), before);
  EXPECT_EQ(store->ListVersion(), version);
  EXPECT_EQ(Files(Here()), filesBefore);
}

// A power cut at every step of a restore: the files then load to the state
// before it or to the restored one, never to anything else.
TEST_F(BackupsTest, APowerCutAtAnyStepOfARestoreLeavesTheOldOrTheNewState) {
  auto source = Open(There(), kOther);
  Fill(*source);
  const std::string restored = source->WholeStateJSON();
  source.reset();
  std::string old;
  bool sawOld = false, sawNew = false;
  for (int cut = 0;; ++cut) {
    fs::remove_all(Here());
    fs::create_directories(Here());
    faults_.RestorePower();
    {
      auto store = Open(Here(), kHere);
      store->CreateRepair({});  // into the journal: it has to be folded first
      old = store->WholeStateJSON();
      faults_.cutPowerAt = faults_.operations() + cut;
      store->Restore(restored, Store::RestoredSecrets::kTakeTheBackups);
      store->FinishSnapshots();
    }
    const bool cutHappened = faults_.powerCut();
    faults_.RestorePower();
    const std::string loaded = Open(Here(), kHere)->WholeStateJSON();
    EXPECT_TRUE(loaded == old || loaded == restored) << "cut at " << cut;
    sawOld = sawOld || loaded == old;
    sawNew = sawNew || loaded == restored;
    if (!cutHappened) break;
    ASSERT_LT(cut, 100);
  }
  EXPECT_TRUE(sawOld);
  EXPECT_TRUE(sawNew);
}

TEST_F(BackupsTest, FileNamesKeepLettersOfAnyScript) {
  struct Case {
    const char* shop;
    const char* name;
  } cases[] = {
      {"Atelier Karim", "quorel-repair-Atelier-Karim-20261215T093005Z.qrbackup"},
      {"  «Phone/Fix»  & Co. ", "quorel-repair-Phone-Fix-Co-20261215T093005Z.qrbackup"},
      {"مصلح الهواتف، وهران", "quorel-repair-مصلح-الهواتف-وهران-20261215T093005Z.qrbackup"},
      {"", "quorel-repair-boutique-20261215T093005Z.qrbackup"},
      {"?*:<>|", "quorel-repair-boutique-20261215T093005Z.qrbackup"},
      {"A\xff\xfe"
       "B",
       "quorel-repair-A-B-20261215T093005Z.qrbackup"},
  };
  for (const Case& c : cases) {
    const std::string name = BackupFileName(c.shop, "2026-12-15T09:30:05Z");
    EXPECT_EQ(name, c.name) << c.shop;
    EXPECT_EQ(BackupFileTime(name), "2026-12-15T09:30:05Z") << c.shop;
  }
  EXPECT_LE(BackupFileName(std::string(500, 'x'), "2026-12-15T09:30:05Z").size(), 100u);
  for (const char* other :
       {"quorel-repair-20261215T093005Z.qrbackup", "quorel-repair-a-20261215T093005Z.qrbackup.tmp",
        "quorel-repair-a-2026121XT093005Z.qrbackup", "notes-a-20261215T093005Z.qrbackup",
        "quorel-repair-a20261215T093005Z.qrbackup", "data.enc"}) {
    EXPECT_EQ(BackupFileTime(other), "") << other;
  }
}

TEST_F(BackupsTest, TheScheduleWritesAtStartUpAndAfterTheFirstChangeOfEachDay) {
  auto store = Open(Here(), kHere);
  {
    // No password: nothing is ever written.
    Backups backups(*store, Here().string(), faults_, kFewIterations);
    backups.Start();
    store->CreateRepair({});
    backups.WaitIdle();
    EXPECT_FALSE(fs::exists(OwnBackups()));
    EXPECT_FALSE(backups.Status().passwordSet);
    // Setting the password writes one straight away.
    ASSERT_EQ(backups.SetPassword("12345678"), Backups::PasswordChange::kSet);
    backups.WaitIdle();
    EXPECT_EQ(BackupNames(OwnBackups()).size(), 1u);
  }
  fs::remove_all(OwnBackups());
  clock_.Set("2026-12-15T09:10:00Z");
  Backups backups(*store, Here().string(), faults_, kFewIterations);
  backups.Start();
  backups.WaitIdle();
  EXPECT_EQ(BackupNames(OwnBackups()),
            std::vector<std::string>{"quorel-repair-boutique-20261215T091000Z.qrbackup"});
  EXPECT_EQ(backups.Status().lastBackupAt, "2026-12-15T09:10:00Z");

  auto changeAt = [&](const char* now) {
    clock_.Set(now);
    store->CreateRepair({});
    backups.WaitIdle();
  };
  changeAt("2026-12-15T09:20:00Z");  // the day's first change
  changeAt("2026-12-15T18:00:00Z");
  changeAt("2026-12-15T23:59:59Z");
  changeAt("2026-12-16T00:00:01Z");  // the next UTC day's first change
  changeAt("2026-12-16T12:00:00Z");
  EXPECT_EQ(BackupNames(OwnBackups()),
            (std::vector<std::string>{"quorel-repair-boutique-20261215T091000Z.qrbackup",
                                      "quorel-repair-boutique-20261215T092000Z.qrbackup",
                                      "quorel-repair-boutique-20261216T000001Z.qrbackup"}));
  EXPECT_EQ(backups.Status().lastBackupAt, "2026-12-16T00:00:01Z");
  // Each holds the whole state as it stood, under the password.
  auto opened = OpenBackup(
      ReadBytes(OwnBackups() / "quorel-repair-boutique-20261216T000001Z.qrbackup"), "12345678");
  ASSERT_TRUE(std::holds_alternative<std::string>(opened));
  std::optional<State> state = DecodeState(std::get<std::string>(opened));
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->repairs.size(), 5u);
  EXPECT_EQ(state->backupPassword, "12345678");
}

// Only backups count and go: files named as a backup whose header reads as
// one. Any other file stays, also one only named like a backup (older or
// newer than every backup); what interrupted backups left is removed.
TEST_F(BackupsTest, EachFolderKeepsTheNewestThirtyBackupsAndRemovesNothingElse) {
  const fs::path extra = root_ / "usb";
  fs::create_directories(extra);
  fs::create_directories(OwnBackups());
  const std::string backup = std::get<std::string>(SealBackup("{}", "12345678", kFewIterations));
  const std::vector<std::string> others = {
      "notes.txt",
      "notes.tmp",
      "quorel-repair-20200101T000000Z.qrbackup",
      "other-20200101T000000Z.qrbackup",
      "quorel-repair-odd-20200101T000000Z.qrbackup",  // named like a backup only
      "quorel-repair-x-20991231T000000Z.qrbackup",    // the same, of a future day
      "quorel-repair-empty-20200102T000000Z.qrbackup",
  };
  const std::vector<std::string> leftovers = {
      "quorel-repair-shop-20200101T000000Z.qrbackup.tmp",
      "quorel-repair-shop-20200101T000000Z.qrbackup.0123456789abcdef.tmp",
  };
  for (const fs::path& folder : {OwnBackups(), extra}) {
    // 35 older backups, of two shop names, and files that are not backups.
    for (int day = 1; day <= 35; ++day) {
      char name[80];
      std::snprintf(name, sizeof name, "quorel-repair-%s-2026%02d%02dT080000Z.qrbackup",
                    day % 2 ? "odd" : "even", day <= 30 ? 11 : 12, day <= 30 ? day : day - 30);
      std::ofstream(folder / name, std::ios::binary) << backup;
    }
    for (const std::string& other : others) {
      std::ofstream(folder / other) << (other.find("empty") == std::string::npos ? "keep" : "");
    }
    for (const std::string& leftover : leftovers) {
      std::ofstream(folder / leftover, std::ios::binary) << backup.substr(0, 50);
    }
  }
  auto store = Open(Here(), kHere);
  store->SetBackupPassword("12345678");
  store->SetBackupFolder(extra.string());
  Backups backups(*store, Here().string(), faults_, kFewIterations);
  backups.Start();
  backups.WaitIdle();
  EXPECT_EQ(backups.Status().lastBackupAt, "2026-12-15T09:00:00Z");
  EXPECT_EQ(backups.Status().lastError, "");
  for (const fs::path& folder : {OwnBackups(), extra}) {
    std::vector<std::string> times;
    for (const std::string& name : BackupNames(folder)) {
      if (std::find(others.begin(), others.end(), name) == others.end()) {
        times.push_back(BackupFileTime(name));
      }
    }
    ASSERT_EQ(times.size(), 30u) << folder;
    std::sort(times.begin(), times.end());
    // The oldest went; the new one stayed.
    EXPECT_EQ(times.front(), "2026-11-07T08:00:00Z") << folder;
    EXPECT_EQ(times.back(), "2026-12-15T09:00:00Z") << folder;
    for (const std::string& other : others) EXPECT_TRUE(fs::exists(folder / other)) << other;
    for (const std::string& leftover : leftovers) {
      EXPECT_FALSE(fs::exists(folder / leftover)) << leftover;
    }
  }
}

TEST_F(BackupsTest, AFolderThatRefusesIsShownAndTriedAgainAtTheNextChange) {
  const fs::path extra = root_ / "usb";
  auto store = Open(Here(), kHere);
  store->SetBackupPassword("12345678");
  store->SetBackupFolder(extra.string());  // not plugged in
  Backups backups(*store, Here().string(), faults_, kFewIterations);
  backups.Start();
  backups.WaitIdle();
  BackupStatus status = backups.Status();
  EXPECT_EQ(status.lastError, "FOLDER_MISSING");
  EXPECT_EQ(status.lastErrorFolder, extra.string());
  EXPECT_EQ(status.folder, extra.string());
  EXPECT_EQ(status.lastBackupAt, "2026-12-15T09:00:00Z");  // the data folder's copy
  EXPECT_EQ(BackupNames(OwnBackups()).size(), 1u);

  // The day's first change: tried, still missing.
  clock_.Set("2026-12-15T09:30:00Z");
  store->CreateRepair({});
  backups.WaitIdle();
  EXPECT_EQ(backups.Status().lastError, "FOLDER_MISSING");
  EXPECT_EQ(BackupNames(OwnBackups()).size(), 2u);

  // The disk refuses every write: both folders fail, the first is shown.
  fs::create_directories(extra);
  faults_.failWrites = true;
  clock_.Set("2026-12-15T10:00:00Z");
  backups.Request();
  backups.WaitIdle();
  faults_.Heal();
  status = backups.Status();
  EXPECT_EQ(status.lastError, "WRITE_FAILED");
  EXPECT_EQ(status.lastErrorFolder, OwnBackups().string());
  EXPECT_EQ(status.lastBackupAt, "2026-12-15T09:30:00Z");
  EXPECT_TRUE(BackupNames(extra).empty());

  // Not the day's first change, but the last backup failed: tried again.
  clock_.Set("2026-12-15T11:00:00Z");
  store->CreateRepair({});
  backups.WaitIdle();
  status = backups.Status();
  EXPECT_EQ(status.lastError, "");
  EXPECT_EQ(status.lastErrorFolder, "");
  EXPECT_EQ(status.lastBackupAt, "2026-12-15T11:00:00Z");
  EXPECT_EQ(BackupNames(extra),
            std::vector<std::string>{"quorel-repair-boutique-20261215T110000Z.qrbackup"});
  // Cleared: the next change of the day writes nothing more.
  clock_.Set("2026-12-15T12:00:00Z");
  store->CreateRepair({});
  backups.WaitIdle();
  EXPECT_EQ(BackupNames(extra).size(), 1u);
  EXPECT_EQ(BackupNames(OwnBackups()).size(), 3u);
}

// A link planted in the extra folder (a shared USB stick, say) at the name
// a backup was written under first, or at its final name, never leads the
// till to write anywhere else: the first is not used any more, and a link at
// the final name is left alone, the folder shown as failing.
TEST_F(BackupsTest, NoBackupIsWrittenThroughALinkInItsFolder) {
  const fs::path extra = root_ / "usb";
  const fs::path victim = root_ / "victim";
  const std::string name = "quorel-repair-boutique-20261215T090000Z.qrbackup";
  auto store = Open(Here(), kHere);
  store->SetBackupPassword("12345678");
  store->SetBackupFolder(extra.string());
  const struct {
    const char* name;
    std::string planted;
    const char* error;
  } cases[] = {
      {"at the name it was written under first", name + ".tmp", ""},
      {"at its final name", name, "WRITE_FAILED"},
  };
  for (const auto& c : cases) {
    std::ofstream(victim) << "precious";
    fs::remove_all(extra);
    fs::create_directories(extra);
    std::error_code refused;
    fs::create_symlink(victim, extra / c.planted, refused);
    if (refused) GTEST_SKIP() << "no link can be made here: " << refused.message();
    Backups backups(*store, Here().string(), faults_, kFewIterations);
    backups.Start();
    backups.WaitIdle();
    EXPECT_EQ(ReadBytes(victim), "precious") << c.name;
    EXPECT_EQ(backups.Status().lastError, c.error) << c.name;
    const fs::file_type written = fs::symlink_status(extra / name).type();
    EXPECT_EQ(written, *c.error ? fs::file_type::symlink : fs::file_type::regular) << c.name;
  }
}

// A relative extra folder kept in the state (from a backup taken whole, or
// an earlier version) names no one place: nothing is written there, and the
// folder is shown as missing.
TEST_F(BackupsTest, AKeptRelativeFolderIsNeverWrittenTo) {
  auto store = Open(Here(), kHere);
  store->SetBackupPassword("12345678");
  store->SetBackupFolder(".");
  Backups backups(*store, Here().string(), faults_, kFewIterations);
  backups.Start();
  backups.WaitIdle();
  EXPECT_EQ(backups.Status().lastError, "FOLDER_MISSING");
  EXPECT_EQ(backups.Status().lastErrorFolder, ".");
  EXPECT_TRUE(BackupNames(fs::current_path()).empty());
  EXPECT_EQ(BackupNames(OwnBackups()).size(), 1u);
}

TEST_F(BackupsTest, TheNewestBackupOnDiskIsKnownAtStartUp) {
  fs::create_directories(OwnBackups());
  const std::string backup = std::get<std::string>(SealBackup("{}", "12345678", kFewIterations));
  std::ofstream(OwnBackups() / "quorel-repair-a-20261201T080000Z.qrbackup") << backup;
  std::ofstream(OwnBackups() / "quorel-repair-b-20261203T080000Z.qrbackup") << backup;
  // Only named like one: not a backup.
  std::ofstream(OwnBackups() / "quorel-repair-c-20261205T080000Z.qrbackup") << "x";
  auto store = Open(Here(), kHere);  // no password: no backup is written
  Backups backups(*store, Here().string(), faults_, kFewIterations);
  backups.Start();
  backups.WaitIdle();
  EXPECT_EQ(backups.Status().lastBackupAt, "2026-12-03T08:00:00Z");
  EXPECT_TRUE(std::holds_alternative<DownloadRefusal>(backups.MakeNow()));
}

TEST_F(BackupsTest, PasswordsAndFoldersAreCheckedBeforeTheyAreKept) {
  auto store = Open(Here(), kHere);
  Backups backups(*store, Here().string(), faults_, kFewIterations);
  // Eight characters, however many bytes they take.
  EXPECT_EQ(backups.SetPassword("1234567"), Backups::PasswordChange::kTooShort);
  EXPECT_EQ(backups.SetPassword("كلمةسري"), Backups::PasswordChange::kTooShort);  // 7 letters
  EXPECT_EQ(store->BackupPassword(), "");
  EXPECT_EQ(backups.SetPassword("كلمةسرية"), Backups::PasswordChange::kSet);
  EXPECT_EQ(store->BackupPassword(), "كلمةسرية");
  EXPECT_EQ(backups.SetFolder((root_ / "missing").string()), Backups::FolderChange::kNotFound);
  EXPECT_EQ(store->BackupFolder(), "");
  EXPECT_EQ(backups.SetFolder(Here().string()), Backups::FolderChange::kSet);
  EXPECT_EQ(backups.SetFolder(""), Backups::FolderChange::kSet);
  EXPECT_EQ(store->BackupFolder(), "");
}

}  // namespace
}  // namespace quorel
