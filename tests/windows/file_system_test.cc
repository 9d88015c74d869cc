// The Windows file system and the state file over it: whole-file reads and
// durable writes, nothing written through a link, the replacing rename, folders made with either
// separator, text paths in UTF-8, the data folder's place, and the state file's save, reload,
// setting aside and save failures with injected faults.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "crypto/state_cipher.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "storage/faulty_file_system.h"
#include "storage/state_file.h"
#include "store/store.h"

namespace quorel {
namespace {

namespace fs = std::filesystem;
// One value is handed both to SealState and to every StateFile opened below, so bytes sealed by
// either are what the stores here expect to open.
const std::string kPrint(64, 'c');

// Each test gets its own folder under the system's temporary folder, named after the test and
// emptied both before and after it.
class WindowsFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quorel-winfs-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears anything left by a run that stopped before TearDown, so every test starts from an
    // empty folder.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // A path under the test's folder, as UTF-8 text with "\" separators.
  std::string Path(const std::string& name) const {
    // The name's bytes are taken as UTF-8, so a name such as "Réparé — تم.bin" reaches the path
    // unchanged rather than through the ANSI code page; the joined path comes back as UTF-8 bytes.
    std::u8string text = (dir_ / fs::path(std::u8string(name.begin(), name.end()))).u8string();
    return std::string(text.begin(), text.end());
  }
  std::string ReadBytes(const std::string& path) const {
    std::string out;
    // EXPECT rather than ASSERT because this helper returns a value; a failed read is recorded and
    // whatever was read is returned.
    EXPECT_EQ(disk_.ReadWhole(path, &out), ReadStatus::kOk) << path;
    return out;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    // Sorted so comparisons with an expected list do not depend on the order the folder is listed
    // in.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  // The real file system, not a fake, so these tests reach the Windows calls themselves.
  FileSystem& disk_ = DefaultFileSystem();
};

TEST_F(WindowsFileSystemTest, WholeFilesGoAndComeBackByteForByte) {
  // The length is given because of the embedded nul: 4 + 2 + 4 + 1 + 4 + 1 + 2 + 1 + 3 = 22 bytes,
  // mixing CR LF, a nul and bytes 0xff 0x80, so any text-mode translation or cut at a nul shows.
  const std::string bytes("line\r\nzero\0byte\n\xff\x80 end", 22);
  for (const std::string name : {"plain.bin", "Réparé — تم.bin"}) {
    std::string path = Path(name);
    ASSERT_TRUE(disk_.CreateDurably(path, bytes, 0600)) << name;
    EXPECT_TRUE(disk_.Exists(path)) << name;
    EXPECT_EQ(ReadBytes(path), bytes) << name;
    // A whole file is only ever created new.
    EXPECT_FALSE(disk_.CreateDurably(path, "short", 0600));
    EXPECT_EQ(ReadBytes(path), bytes);
  }
  // 3 << 20 is 3,145,728 bytes, far beyond the short files above, checking that a large whole file
  // also comes back complete.
  std::string large(3u << 20, 'x');
  ASSERT_TRUE(disk_.CreateDurably(Path("large.bin"), large, 0600));
  EXPECT_EQ(ReadBytes(Path("large.bin")), large);
}

TEST_F(WindowsFileSystemTest, MissingFilesAndFolders) {
  std::string out = "kept";
  EXPECT_EQ(disk_.ReadWhole(Path("missing"), &out), ReadStatus::kNotFound);
  EXPECT_EQ(disk_.ReadWhole(Path("no-folder/missing"), &out), ReadStatus::kNotFound);
  // Reading a folder is an error, kept apart from kNotFound, which covers both a missing file and
  // a missing parent folder.
  EXPECT_EQ(disk_.ReadWhole(dir_.string(), &out), ReadStatus::kError);
  EXPECT_FALSE(disk_.Exists(Path("missing")));
  EXPECT_FALSE(disk_.Remove(Path("missing")));
  EXPECT_FALSE(disk_.Rename(Path("missing"), Path("other")));
  EXPECT_FALSE(disk_.CreateDurably(Path("no-folder/file"), "x", 0600));
  // A folder stands where the file would go.
  fs::create_directories(dir_ / "taken");
  // CreateDurably refuses a path already taken by a folder instead of writing into or over it.
  EXPECT_FALSE(disk_.CreateDurably(Path("taken"), "x", 0600));
}

TEST_F(WindowsFileSystemTest, RenameReplacesItsTarget) {
  ASSERT_TRUE(disk_.CreateDurably(Path("data.enc"), "old", 0600));
  ASSERT_TRUE(disk_.CreateDurably(Path("data.enc.tmp"), "new", 0600));
  // The rename overwrites an existing target; afterwards only data.enc is left and the temporary
  // name is gone.
  ASSERT_TRUE(disk_.Rename(Path("data.enc.tmp"), Path("data.enc")));
  EXPECT_EQ(ReadBytes(Path("data.enc")), "new");
  EXPECT_EQ(Names(), std::vector<std::string>{"data.enc"});
  EXPECT_TRUE(disk_.SyncFolder(dir_.string()));
  // SyncFolder reports failure for a folder that does not exist.
  EXPECT_FALSE(disk_.SyncFolder(Path("missing")));
  EXPECT_TRUE(disk_.Remove(Path("data.enc")));
  EXPECT_TRUE(Names().empty());
}

TEST_F(WindowsFileSystemTest, AppendingAndCuttingBack) {
  const std::string path = Path("journal");
  // Truncate does not create a missing file; it fails instead.
  EXPECT_FALSE(disk_.Truncate(path, 0));
  ASSERT_TRUE(disk_.AppendDurably(path, "first\r\n", 0600));
  ASSERT_TRUE(disk_.AppendDurably(path, std::string("second\0", 7), 0600));
  // The nul in "second" is kept, since its length of 7 is given: 7 + 7 = 14 bytes in all.
  EXPECT_EQ(ReadBytes(path), std::string("first\r\nsecond\0", 14));
  // Keeping 7 bytes leaves exactly "first\r\n"; the next append then lands at the new end, not at
  // the old one.
  ASSERT_TRUE(disk_.Truncate(path, 7));
  EXPECT_EQ(ReadBytes(path), "first\r\n");
  ASSERT_TRUE(disk_.AppendDurably(path, "third", 0600));
  EXPECT_EQ(ReadBytes(path), "first\r\nthird");
  ASSERT_TRUE(disk_.Truncate(path, 0));
  EXPECT_EQ(ReadBytes(path), "");
  EXPECT_FALSE(disk_.AppendDurably(Path("no-folder/journal"), "x", 0600));
}

// A symbolic link or a junction planted where the till writes: nothing is
// written through it, and the file it leads to is left as it was.
TEST_F(WindowsFileSystemTest, NothingIsWrittenThroughALink) {
  ASSERT_TRUE(disk_.CreateDurably(Path("victim"), "precious", 0600));
  fs::create_directories(dir_ / "folder");
  const std::wstring victim = (dir_ / "victim").wstring(), link = (dir_ / "link").wstring();
  // Wine answers success without making a link: what was made is checked.
  CreateSymbolicLinkW(link.c_str(), victim.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  // The attributes are read back to confirm a reparse point now stands at the link's path.
  const DWORD made = GetFileAttributesW(link.c_str());
  if (made == INVALID_FILE_ATTRIBUTES || !(made & FILE_ATTRIBUTE_REPARSE_POINT)) {
    GTEST_SKIP() << "no symbolic link can be made here";
  }
  // A link whose target does not exist; the loop checks that writing at it never brings the target
  // "nowhere" into being.
  CreateSymbolicLinkW((dir_ / "dangling").wstring().c_str(), (dir_ / "nowhere").wstring().c_str(),
                      SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const struct {
    const char* name;
    std::function<bool()> write;
  } writes[] = {
      {"create at a link", [&] { return disk_.CreateDurably(Path("link"), "x", 0600); }},
      {"create at a link to nowhere",
       [&] { return disk_.CreateDurably(Path("dangling"), "x", 0600); }},
      {"append through a link", [&] { return disk_.AppendDurably(Path("link"), "x", 0600); }},
      {"cut through a link", [&] { return disk_.Truncate(Path("link"), 0); }},
  };
  // Each write must fail, and after each one the linked file still holds "precious" and no file
  // appears at the dangling link's target.
  for (const auto& w : writes) {
    EXPECT_FALSE(w.write()) << w.name;
    EXPECT_EQ(ReadBytes(Path("victim")), "precious") << w.name;
    EXPECT_FALSE(fs::exists(dir_ / "nowhere")) << w.name;
  }
  // IsLink is true only for the link, not for a plain file, a folder or a missing path.
  EXPECT_TRUE(disk_.IsLink(Path("link")));
  EXPECT_FALSE(disk_.IsLink(Path("victim")));
  EXPECT_FALSE(disk_.IsLink(Path("folder")));
  EXPECT_FALSE(disk_.IsLink(Path("missing")));
}

// Only a drive letter followed by a separator, or a share path with either slash, counts as
// absolute; drive-relative, root-relative, empty, digit-drive and nul-bearing paths do not.
TEST(WindowsPathTest, OnlyADrivesOrAShareFullPathWithoutANulIsAbsolute) {
  const struct {
    std::string path;
    bool absolute;
  } cases[] = {
      {"C:\\", true},
      {"d:/Sauvegardes", true},
      {"E:\\a\\..\\b", true},
      {"\\\\serveur\\partage", true},
      {"//serveur/partage", true},
      {"C:", false},
      {"C:usb", false},
      {"\\usb", false},
      {"usb", false},
      {"..", false},
      {"", false},
      {"1:\\x", false},
      {std::string("C:\\x\0\\y", 7), false},
  };
  // The nul case holds 7 bytes, so the text after the nul is part of what IsAbsolutePath receives.
  for (const auto& c : cases) EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << c.path;
}

TEST_F(WindowsFileSystemTest, FoldersWithEitherSeparator) {
  const std::string base = dir_.string();
  // Backslashes, forward slashes, a mix with a trailing separator, and a name with a space.
  for (const std::string& folder :
       {base + "\\a\\b\\c", base + "/d/e/f", base + "\\g/h\\", base + "/Quorel Repair"}) {
    ASSERT_TRUE(disk_.MakeFolders(folder, 0700)) << folder;
    EXPECT_TRUE(fs::is_directory(fs::path(folder))) << folder;
    // Making a folder that already exists succeeds.
    EXPECT_TRUE(disk_.MakeFolders(folder, 0700)) << "again: " << folder;
  }
  ASSERT_TRUE(disk_.CreateDurably(base + "\\file", "x", 0600));
  // A folder cannot be made beneath a path that is a file.
  EXPECT_FALSE(disk_.MakeFolders(base + "\\file\\below", 0700));
}

// The data folder under LOCALAPPDATA, else APPDATA, read as the system
// holds them: a user's folder named in Arabic letters is found, not turned
// into question marks by the ANSI code page.
TEST_F(WindowsFileSystemTest, DataFolderFollowsLocalAppDataElseAppData) {
  const std::wstring user = dir_.wstring() + L"\\\u0645\u0633\u062a\u062e\u062f\u0645";
  const std::wstring local = user + L"\\Local", roaming = user + L"\\Roaming";
  struct Case {
    const char* name;
    bool withLocal;
    std::wstring expected;
  };
  const Case cases[] = {
      {"local application data", true, local + L"\\Quorel Repair"},
      {"roaming without local", false, roaming + L"\\Quorel Repair"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null value deletes LOCALAPPDATA, leaving only APPDATA for the second case.
    SetEnvironmentVariableW(L"LOCALAPPDATA", c.withLocal ? local.c_str() : nullptr);
    ASSERT_TRUE(SetEnvironmentVariableW(L"APPDATA", roaming.c_str()));
    std::string folder = DataFolder(EnvironmentVariable("LOCALAPPDATA"));
    EXPECT_EQ(fs::path(std::u8string(folder.begin(), folder.end())), fs::path(c.expected));
    // DataFolder also creates the folder it returns.
    EXPECT_TRUE(fs::is_directory(fs::path(c.expected)));
  }
}

// Stores over a StateFile in the test's folder, writing through faults_, with a clock that returns
// a fixed stamp so the name of a set-aside file is known ahead of time.
class WindowsStateFileTest : public WindowsFileSystemTest {
 protected:
  std::unique_ptr<Store> OpenStore() {
    return std::make_unique<Store>(std::make_unique<StateFile>(dir_.string(), kPrint, faults_,
                                                               [] { return "20261215T101500Z"; }));
  }
  FaultyFileSystem faults_;
};

TEST_F(WindowsStateFileTest, SavedStateOpensAgainAndHoldsNoClearText) {
  {
    auto store = OpenStore();
    Repair r;
    r.customerName = "Yacine Haddad";
    ASSERT_TRUE(store->CreateRepair(r).has_value());
  }
  ASSERT_FALSE(Names().empty());
  for (const std::string& name : Names()) {
    // No file in the folder holds the customer's name as clear bytes.
    EXPECT_EQ(ReadBytes(Path(name)).find("Yacine"), std::string::npos) << name;
  }
  auto again = OpenStore();
  ASSERT_EQ(again->ListRepairs().size(), 1u);
  EXPECT_EQ(again->ListRepairs()[0].customerName, "Yacine Haddad");
  // The first repair was TR-1001, so the counter saved with it makes the next one TR-1002.
  EXPECT_EQ(again->CreateRepair({})->reference, "TR-1002");
}

TEST_F(WindowsStateFileTest, AFileThatDoesNotOpenIsHeldThenSetAsideUnchanged) {
  // The sealed bytes are taken from the variant, then one bit of the middle byte is flipped so the
  // file no longer opens.
  std::string good = std::get<std::string>(SealState(kPrint, "{\"seq\":5}"));
  std::string damaged = good;
  damaged[good.size() / 2] ^= 0x01;
  ASSERT_TRUE(disk_.CreateDurably(Path("data.enc"), damaged, 0600));
  auto store = OpenStore();
  // The store still opens, with default settings, while it holds the unreadable file.
  EXPECT_EQ(store->GetSettings().refPrefix, "TR");
  EXPECT_TRUE(store->HoldsUnreadableData());
  EXPECT_FALSE(store->CreateRepair({}).has_value());
  // The held file stays byte for byte as it was while the store refuses changes.
  EXPECT_EQ(ReadBytes(Path("data.enc")), damaged);
  ASSERT_TRUE(store->StartAnew());
  // StartAnew moves the file aside under the stamped name, so nothing is left at data.enc until
  // the next save.
  EXPECT_EQ(Names(), std::vector<std::string>{"data.enc.unreadable-20261215T101500Z"});
  EXPECT_EQ(ReadBytes(Path("data.enc.unreadable-20261215T101500Z")), damaged);
  // Numbering restarts at TR-1001, and the set-aside file is still unchanged after that save.
  EXPECT_EQ(store->CreateRepair({})->reference, "TR-1001");
  EXPECT_EQ(ReadBytes(Path("data.enc.unreadable-20261215T101500Z")), damaged);
  EXPECT_EQ(OpenStore()->ListRepairs().size(), 1u);
}

TEST_F(WindowsStateFileTest, AChangeThatCannotBeSavedIsKeptNowhere) {
  auto store = OpenStore();
  ASSERT_TRUE(store->CreateRepair({}).has_value());
  // Pointers to the flag members let one loop switch each fault on in turn.
  const std::pair<const char*, std::atomic<bool> FaultyFileSystem::*> faults[] = {
      {"write refused", &FaultyFileSystem::failWrites},
      {"half written", &FaultyFileSystem::writePartlyThenFail},
      {"file flush", &FaultyFileSystem::failFileSyncs},
  };
  for (const auto& [name, flag] : faults) {
    faults_.*flag = true;
    // Under each fault the save fails, and the store's list stays at one repair, so the failed
    // change is not kept in memory either.
    EXPECT_FALSE(store->CreateRepair({}).has_value()) << name;
    // Heal runs before the next flag is set, so each case meets only its own fault.
    faults_.Heal();
    EXPECT_EQ(store->ListRepairs().size(), 1u) << name;
  }
  store.reset();
  auto reopened = OpenStore();
  EXPECT_EQ(reopened->ListRepairs().size(), 1u);
  // The failed attempts used up no reference: the repair after reopening is TR-1002.
  EXPECT_EQ(reopened->CreateRepair({})->reference, "TR-1002");
}

}  // namespace
}  // namespace quorel
