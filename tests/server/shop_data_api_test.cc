// The API of the shop's own data through the real server: backups made and
// downloaded, a restore (keeping this till's account, or taking the
// backup's) and each way it is refused, and the account token, which no
// answer ever holds.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "backups/backups.h"
#include "crypto/backup_file.h"
#include "crypto/state_cipher.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "server/server.h"
#include "server/shop_data_api.h"
#include "server/static_files.h"
#include "server/ui_files.h"
#include "server_fixture.h"
#include "storage/state_file.h"
#include "test_net.h"

namespace quorel {
namespace {

namespace fs = std::filesystem;
// The same 64 bytes go to every StateFile the fixture opens and to the one that reopens the folder
// at the end of the restore test, so that state written by one till is expected to open in the
// next.
const std::string kPrint(64, 'd');
// A small round count keeps each key derivation in these tests short; only OneRestoreRunsAtATime
// seals with kBackupMaxIterations, to make one restore run long.
constexpr uint32_t kFewIterations = 1000;
// "كلمة سر طويلة" as the page's encodeURIComponent sends it.
const std::string kArabicPassword = "كلمة سر طويلة";
// The percent-encoded form is what goes in the X-Backup-Password field; PercentDecodedTest checks
// that it decodes back to kArabicPassword.
const std::string kArabicPasswordHeader =
    "%D9%83%D9%84%D9%85%D8%A9%20%D8%B3%D8%B1%20%D8%B7%D9%88%D9%8A%D9%84%D8%A9";

// Maps the path of each regular file under `folder`, at any depth, to its bytes, skipping
// directories. Comparing two such maps shows whether any file was written, added, renamed or
// removed in between.
std::map<std::string, std::string> Files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[e.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// Each test gets its own temporary folder, named by the process id and the test's name, so that
// two runs of the binary at once do not share files.
class ShopDataApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("quorel-shopdata-" + std::to_string(testnet::ProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left behind by a run that ended before TearDown is emptied first, so each test
    // starts with no files.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    StartTill();
  }
  void StartTill() {
    // Built in dependency order: the sync and backups refer to the store, and the server refers to
    // all of them. StopTill takes them down in reverse.
    store_ = std::make_unique<Store>(std::make_unique<StateFile>(folder_.string(), kPrint));
    sync_ = std::make_unique<RecordingSync>(*store_);
    backups_ =
        std::make_unique<Backups>(*store_, folder_.string(), DefaultFileSystem(), kFewIterations);
    backups_->Start();
    server_ = std::make_unique<Server>(*store_, files_, *sync_, syncStatus_, backups_.get());
    ASSERT_TRUE(server_->Start().has_value());
    // The client is made for the port of the server just started; a client from before a restart
    // would still point at the old server.
    Reconnect();
  }
  void Reconnect() { client_ = std::make_unique<TestHttpClient>(server_->port()); }
  // The server goes first, so that while it stops, the store, sync and backups it refers to are
  // still alive.
  void StopTill() {
    server_.reset();
    backups_.reset();
    sync_.reset();
    store_.reset();
  }
  void TearDown() override {
    StopTill();
    fs::remove_all(folder_);
  }

  TestResult Send(const std::string& method, const std::string& path, const std::string& body = "",
                  const TestHeaders& headers = {}) {
    // Every body, the JSON ones included, goes out with this content type.
    return client_->Send(method, path, body, headers, "application/octet-stream");
  }
  TestResult Restore(const std::string& file, const std::string& passwordHeader,
                     const std::string& path = "/api/restore") {
    // The file is the raw request body and the password travels in a header, already
    // percent-encoded by the caller.
    return Send("POST", path, file, {{"X-Backup-Password", passwordHeader}});
  }
  // Every answer of the reading routes, joined.
  std::string EveryAnswer() {
    // Used to check that a secret shows up in none of the answers; each route must also answer
    // 200.
    std::string all;
    for (const char* path : {"/api/status", "/api/settings", "/api/repairs", "/api/sync",
                             "/api/backup", "/api/account"}) {
      auto res = Send("GET", path);
      EXPECT_TRUE(res && res->status == 200) << path;
      if (res) all += res->body;
    }
    return all;
  }
  // A backup of a small shop from another machine.
  std::pair<std::string, std::string> OtherShopsBackup() {
    // Built with no StateFile, so this second shop has no tie to folder_ and nothing of it is
    // written there.
    Store other(nullptr);
    Settings s = other.GetSettings();
    s.storeName = "Autre boutique";
    other.SaveSettings(s);
    Repair r;
    r.customerName = "Samir";
    other.CreateRepair(r);
    other.SetAccountToken("their-token");
    other.SetBackupPassword(kArabicPassword);
    std::string json = other.WholeStateJSON();
    // Returns the sealed file with the JSON it holds; the JSON is what the store must equal after
    // a take-account restore. std::get throws if sealing did not give a string.
    return {std::get<std::string>(SealBackup(json, kArabicPassword, kFewIterations)), json};
  }

  fs::path folder_;
  StaticFiles files_{UiFiles()};
  std::unique_ptr<Store> store_;
  std::unique_ptr<RecordingSync> sync_;
  SyncStatus syncStatus_;
  std::unique_ptr<Backups> backups_;
  std::unique_ptr<Server> server_;
  std::unique_ptr<TestHttpClient> client_;
};

TEST_F(ShopDataApiTest, ARestoreReplacesTheStateAndEveryRefusalChangesNothing) {
  Repair mine;
  mine.customerName = "Nadia";
  store_->CreateRepair(mine);
  // Waiting lets the backup that follows the new repair finish before the snapshot, so the later
  // comparison of files sees only what the restores do.
  backups_->WaitIdle();
  const auto [file, json] = OtherShopsBackup();
  const auto filesBefore = Files(folder_);
  const std::string repairsBefore = Send("GET", "/api/repairs")->body;

  struct Refusal {
    std::string name, file, password;
    int status;
    std::string body;
  };
  // A copy of the file with the lowest bit of one byte inverted.
  auto flipped = [&](size_t at) {
    std::string bytes = file;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
  };
  std::string newer = file;
  // The tests treat byte 9 as the format version; this copy names one version past the one the
  // build reads.
  newer[9] = static_cast<char>(kBackupFormatVersion + 1);
  std::vector<Refusal> refusals = {
      {"wrong password", file, "mauvais%20mot", 400, R"({"error":"WRONG_PASSWORD"})"},
      {"no password", file, "", 400, R"({"error":"WRONG_PASSWORD"})"},
      {"broken encoding", file, "%D9%8", 400, R"({"error":"WRONG_PASSWORD"})"},
      {"a byte of the name", flipped(2), kArabicPasswordHeader, 400, R"({"error":"NOT_A_BACKUP"})"},
      {"a byte of the salt", flipped(20), kArabicPasswordHeader, 400,
       R"({"error":"WRONG_PASSWORD"})"},
      {"a byte of the iterations", flipped(14), kArabicPasswordHeader, 400,
       R"({"error":"WRONG_PASSWORD"})"},
      {"a byte of the body", flipped(kBackupHeaderBytes + 5), kArabicPasswordHeader, 400,
       R"({"error":"WRONG_PASSWORD"})"},
      {"the last byte of the tag", flipped(file.size() - 1), kArabicPasswordHeader, 400,
       R"({"error":"WRONG_PASSWORD"})"},
      {"a newer version", newer, kArabicPasswordHeader, 400, R"({"error":"NEWER_VERSION"})"},
      {"not a backup", "{\"settings\":{}}", kArabicPasswordHeader, 400,
       R"({"error":"NOT_A_BACKUP"})"},
      {"over the body limit", std::string(kMaxBodyBytes + 1, 'Q'), kArabicPasswordHeader, 413,
       R"({"error":"TOO_LARGE"})"},
  };
  // Every prefix of the file, from empty up to one byte short, must be refused; which of the two
  // errors comes back is left open and checked below.
  for (size_t length = 0; length < file.size(); ++length) {
    refusals.push_back({"cut to " + std::to_string(length), file.substr(0, length),
                        kArabicPasswordHeader, 400, ""});
  }
  for (const Refusal& r : refusals) {
    auto res = Restore(r.file, r.password);
    // A single retry on a fresh connection, after which the answer must be there.
    if (!res) {  // the body limit's answer may end the connection first
      Reconnect();
      res = Restore(r.file, r.password);
    }
    ASSERT_TRUE(res) << r.name;
    EXPECT_EQ(res->status, r.status) << r.name;
    if (!r.body.empty()) {
      EXPECT_EQ(res->body, r.body + "\n") << r.name;
    } else {
      EXPECT_TRUE(res->body == "{\"error\":\"NOT_A_BACKUP\"}\n" ||
                  res->body == "{\"error\":\"WRONG_PASSWORD\"}\n")
          << r.name << ": " << res->body;
    }
  }
  // From another origin, the right file and password are refused too.
  auto foreign =
      Send("POST", "/api/restore", file,
           {{"X-Backup-Password", kArabicPasswordHeader}, {"Origin", "http://evil.example"}});
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403);
  // Every refusal must have left the files, the repairs and the sync untouched.
  EXPECT_TRUE(Files(folder_) == filesBefore);
  EXPECT_EQ(Send("GET", "/api/repairs")->body, repairsBefore);
  EXPECT_TRUE(sync_->Runs().size() == 0u);

  // The shop's data comes; this till's own account (none) stays.
  auto res = Restore(file, kArabicPasswordHeader);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "{\"ok\":true}\n");
  // A successful restore starts one sync run.
  EXPECT_EQ(sync_->WaitForRuns(1).size(), 1u);
  auto repairs = Send("GET", "/api/repairs");
  EXPECT_NE(repairs->body.find("Samir"), std::string::npos);
  EXPECT_EQ(repairs->body.find("Nadia"), std::string::npos);
  // The default restore keeps this till's account, which had no token; the backup's password is
  // not taken either, as the next line checks.
  EXPECT_EQ(Send("GET", "/api/account")->body, "{\"tokenSet\":false,\"fromEnvironment\":false}\n");
  EXPECT_FALSE(ParseFirstValue(Send("GET", "/api/backup")->body)->at("passwordSet").get<bool>());
  bool keptAside = false;
  for (const auto& e : fs::directory_iterator(folder_)) {
    // The replaced state file is kept aside under a name beginning with
    // "data.enc.before-restore-".
    keptAside = keptAside || e.path().filename().string().rfind("data.enc.before-restore-", 0) == 0;
  }
  EXPECT_TRUE(keptAside);

  // Asked for, the backup's account and backup settings come too.
  res = Restore(file, kArabicPasswordHeader, "/api/restore/take-account");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(sync_->WaitForRuns(2).size(), 2u);
  EXPECT_EQ(store_->WholeStateJSON(), json);
  EXPECT_EQ(Send("GET", "/api/account")->body, "{\"tokenSet\":true,\"fromEnvironment\":false}\n");
  // A store reopened from the folder holds the backup's state, so the restore was written to disk
  // and not only held in memory.
  EXPECT_EQ(Store(std::make_unique<StateFile>(folder_.string(), kPrint)).WholeStateJSON(), json);
}

// Data that does not open on this machine: the page is told, nothing is
// written over it, and it goes aside only by the shop's choice, a new
// start or a restore.
TEST_F(ShopDataApiTest, DataThatDoesNotOpenHereWaitsForTheShopsChoice) {
  const auto [file, json] = OtherShopsBackup();
  // Runs twice from scratch: the unreadable data is moved aside once by starting anew and once by
  // a restore.
  for (const bool restore : {false, true}) {
    StopTill();
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // Sealed with 64 'e' bytes instead of kPrint, so the till started next cannot open it. Writes
    // are then refused with 503, and the folder must still hold only this file.
    const std::string held = std::get<std::string>(SealState(std::string(64, 'e'), "{}"));
    std::ofstream(folder_ / "data.enc", std::ios::binary) << held;
    StartTill();
    EXPECT_TRUE(
        ParseFirstValue(Send("GET", "/api/status")->body)->at("unreadableData").get<bool>());
    EXPECT_EQ(Send("POST", "/api/repairs", "{\"customerName\":\"Ali\"}")->status, 503);
    EXPECT_EQ(Files(folder_),
              (std::map<std::string, std::string>{{(folder_ / "data.enc").string(), held}}));
    auto res =
        restore ? Restore(file, kArabicPasswordHeader) : Send("POST", "/api/data/start-anew");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    EXPECT_FALSE(
        ParseFirstValue(Send("GET", "/api/status")->body)->at("unreadableData").get<bool>());
    // Once nothing unreadable is left, starting anew is refused.
    EXPECT_EQ(Send("POST", "/api/data/start-anew")->body, "{\"error\":\"NO_UNREADABLE_DATA\"}\n");
    int keptAside = 0;
    for (const auto& [path, bytes] : Files(folder_)) {
      if (fs::path(path).filename().string().starts_with("data.enc.unreadable-")) {
        EXPECT_EQ(bytes, held);
        ++keptAside;
      }
    }
    // Exactly one copy of the held bytes was kept aside, whichever way was taken.
    EXPECT_EQ(keptAside, 1);
    // The other shop's customer appears only after a restore, not after a new start.
    EXPECT_EQ(Send("GET", "/api/repairs")->body.find("Samir") != std::string::npos, restore);
    EXPECT_EQ(Send("POST", "/api/repairs", "{\"customerName\":\"Ali\"}")->status, 200);
  }
}

// Restores asked for at once: one runs, each other one is told at once
// that a restore is running, and once they are done the next one runs.
TEST_F(ShopDataApiTest, OneRestoreRunsAtATime) {
  // The most rounds a file may name: the longest key derivation there is.
  const std::string file =
      std::get<std::string>(SealBackup("{}", "le bon mot de passe", kBackupMaxIterations));
  // Six requests at once must yield at least one that runs and at least one that is told to wait.
  constexpr int kAtOnce = 6;
  std::vector<int> statuses(kAtOnce);
  std::vector<std::string> bodies(kAtOnce);
  std::atomic<int> ready = 0;
  std::vector<std::thread> senders;
  for (int i = 0; i < kAtOnce; ++i) {
    senders.emplace_back([&, i] {
      TestHttpClient client(server_->port());
      // A simple barrier: each thread connects, then spins until all six have connected, so that
      // their requests arrive as close together as the machine allows.
      ++ready;
      while (ready < kAtOnce) std::this_thread::yield();
      // The wrong password lets the running restore finish its full derivation and answer 400
      // without changing the state.
      TestResult res = client.Send("POST", "/api/restore", file, {{"X-Backup-Password", "mauvais"}},
                                   "application/octet-stream");
      statuses[i] = res ? res->status : 0;
      bodies[i] = res ? res->body : "";
    });
  }
  for (std::thread& sender : senders) sender.join();
  int ran = 0, told = 0;
  for (int i = 0; i < kAtOnce; ++i) {
    if (statuses[i] == 400) {
      ++ran;
      EXPECT_EQ(bodies[i], "{\"error\":\"WRONG_PASSWORD\"}\n");
    } else {
      ++told;
      EXPECT_EQ(statuses[i], 429);
      EXPECT_EQ(bodies[i], "{\"error\":\"RESTORE_BUSY\"}\n");
    }
  }
  EXPECT_GE(ran, 1);
  EXPECT_GE(told, 1);
  // After the others are done, a restore with the right password runs, so the busy state was given
  // back.
  auto res = Restore(file, "le%20bon%20mot%20de%20passe");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST_F(ShopDataApiTest, TheBackupIsDownloadedOnceAPasswordIsSet) {
  // Without a backup password no backup can be downloaded.
  auto none = Send("POST", "/api/backup");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 409);
  EXPECT_EQ(none->body, "{\"error\":\"NO_PASSWORD\"}\n");
  // This password has no spaces and is refused as too short, while the longer one set below is
  // accepted.
  auto tooShort = Send("POST", "/api/backup/password", R"({"password":"كلمةسري"})");
  ASSERT_TRUE(tooShort);
  EXPECT_EQ(tooShort->status, 400);
  EXPECT_EQ(tooShort->body, "{\"error\":\"PASSWORD_TOO_SHORT\"}\n");

  Settings s = store_->GetSettings();
  s.storeName = "Atelier Karim";
  store_->SaveSettings(s);
  auto set = Send("POST", "/api/backup/password", R"({"password":"كلمة سر طويلة"})");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->status, 200);
  // An empty folder in the answer means that no extra folder is set.
  EXPECT_NE(set->body.find("\"passwordSet\":true,\"folder\":\"\""), std::string::npos);
  // Setting it wrote a backup straight away.
  backups_->WaitIdle();
  auto status = ParseFirstValue(Send("GET", "/api/backup")->body);
  ASSERT_TRUE(status.has_value());
  EXPECT_FALSE(status->at("lastBackupAt").get<std::string>().empty());
  EXPECT_EQ(status->at("lastError"), "");
  // The backup status holds exactly five fields.
  EXPECT_EQ(status->size(), 5u);
  EXPECT_TRUE(fs::exists(backups_->ownFolder()));

  auto res = Send("POST", "/api/backup");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->Header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(res->Header("Cache-Control"), "no-store");
  const std::string disposition = res->Header("Content-Disposition");
  // The store name goes into the file name with its space turned into a hyphen: "Atelier Karim"
  // becomes "Atelier-Karim".
  EXPECT_EQ(disposition.rfind("attachment; filename=\"quorel-repair-Atelier-Karim-", 0), 0u)
      << disposition;
  EXPECT_NE(disposition.find(".qrbackup\""), std::string::npos) << disposition;
  auto opened = OpenBackup(res->body, kArabicPassword);
  ASSERT_TRUE(std::holds_alternative<std::string>(opened));
  EXPECT_EQ(std::get<std::string>(opened), store_->WholeStateJSON());
  // The password that was set appears in no answer of the reading routes.
  EXPECT_EQ(EveryAnswer().find("كلمة"), std::string::npos);
}

TEST_F(ShopDataApiTest, TheExtraFolderMustBeTheAbsolutePathOfAnExistingFolder) {
  const std::string missing = (folder_ / "usb").string();
  auto bodyFor = [](const std::string& folder) {
    std::string body = "{\"folder\":";
    AppendJSONString(body, folder);
    return body + "}";
  };
  // A regular file, so that a path naming something other than a folder is tried too.
  std::ofstream(folder_ / "file") << "x";
  // Each names no one existing folder: relative ones would be taken from
  // wherever the till was started, and no system call sees past a NUL.
  const std::string refused[] = {
      missing,
      "..",
      ".",
      "relfolder",
      (folder_ / "file").string(),
      folder_.string() + std::string("\0/elsewhere", 11),
  };
  for (const std::string& folder : refused) {
    auto res = Send("POST", "/api/backup/folder", bodyFor(folder));
    ASSERT_TRUE(res) << folder;
    EXPECT_EQ(res->status, 400) << folder;
    EXPECT_EQ(res->body, "{\"error\":\"FOLDER_NOT_FOUND\"}\n") << folder;
    EXPECT_EQ(store_->BackupFolder(), "") << folder;
  }
  // Once created, the same path is accepted, and the answer shows it escaped as JSON.
  const std::string body = bodyFor(missing);
  std::string shown = "\"folder\":";
  AppendJSONString(shown, missing);
  fs::create_directories(missing);
  auto res = Send("POST", "/api/backup/folder", body);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find(shown), std::string::npos);
  EXPECT_EQ(store_->BackupFolder(), missing);
  // An empty folder clears the setting.
  res = Send("POST", "/api/backup/folder", R"({"folder":""})");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(store_->BackupFolder(), "");
}

TEST_F(ShopDataApiTest, TheTokenIsSetReplacedAndRemovedButNeverAnswered) {
  struct Step {
    std::string method, body;
    int status;
    std::string answer, kept;
  } steps[] = {
      {"POST", R"({"token":""})", 400, R"({"error":"EMPTY_TOKEN"})", ""},
      {"POST", R"({"token":" \n\t "})", 400, R"({"error":"EMPTY_TOKEN"})", ""},
      {"POST", R"({"token":5})", 400, R"({"error":"EMPTY_TOKEN"})", ""},
      {"POST", R"({"token":" tok-first-31f\n"})", 200,
       R"({"tokenSet":true,"fromEnvironment":false})", "tok-first-31f"},
      {"POST", R"({"token":"tok-second-77a"})", 200, R"({"tokenSet":true,"fromEnvironment":false})",
       "tok-second-77a"},
      {"DELETE", "", 200, R"({"tokenSet":false,"fromEnvironment":false})", ""},
  };
  // Each accepted step starts one sync run and each refusal starts none, so `runs` is the total
  // expected so far. The leading space and the newline of the first token are dropped before it is
  // kept.
  size_t runs = 0;
  for (const Step& step : steps) {
    auto res = Send(step.method, "/api/account/token", step.body);
    ASSERT_TRUE(res) << step.body;
    EXPECT_EQ(res->status, step.status) << step.body;
    EXPECT_EQ(res->body, step.answer + "\n") << step.body;
    EXPECT_EQ(store_->AccountToken(), step.kept) << step.body;
    if (step.status == 200) ++runs;
    EXPECT_EQ(sync_->WaitForRuns(runs).size(), runs) << step.body;
    if (!step.kept.empty()) {
      // A kept token never appears in any answer.
      EXPECT_EQ(EveryAnswer().find(step.kept), std::string::npos) << step.kept;
    }
  }
  // A till whose token comes from the environment says so.
  server_ = std::make_unique<Server>(*store_, files_, *sync_, syncStatus_, backups_.get(),
                                     /*tokenFromEnvironment=*/true);
  // The new server is built before the assignment destroys the old one; both share the same store,
  // and the client must be remade for the new port.
  ASSERT_TRUE(server_->Start().has_value());
  Reconnect();
  EXPECT_EQ(Send("GET", "/api/account")->body, "{\"tokenSet\":false,\"fromEnvironment\":true}\n");
}

TEST(PercentDecodedTest, DecodesWhatThePageEncodes) {
  EXPECT_EQ(PercentDecoded(kArabicPasswordHeader), kArabicPassword);
  // A plus sign stays a plus sign and is not read as a space, while %2B and %25 decode to '+' and
  // '%'.
  EXPECT_EQ(PercentDecoded("a%2Bb%25c+d"), "a+b%c+d");
  EXPECT_EQ(PercentDecoded(""), "");
  // A truncated escape or one with a non-hex digit gives no value at all.
  for (const char* bad : {"%", "%4", "%G0", "abc%2"}) {
    EXPECT_EQ(PercentDecoded(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace quorel
