// The real server and the real sync client against a fake cloud service on
// loopback: the request on the wire, acknowledgements, failures, and the
// outbox under load.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "crypto/state_cipher.h"
#include "json/json_reader.h"
#include "server/server.h"
#include "server/static_files.h"
#include "server/ui_files.h"
#include "storage/state_decoder.h"
#include "storage/state_file.h"
#include "sync/sync_client.h"
#include "sync/sync_worker.h"
#include "test_http_client.h"
#include "test_http_service.h"
#include "test_net.h"

namespace quorel {
namespace {

using namespace std::chrono_literals;
const std::string kPrint(64, 'e');

// A stand-in for the cloud service: records each request and answers with
// whatever the test set; may hold a request until the test releases it.
class FakeService {
 public:
  struct Seen {
    std::string path, body, contentType, userAgent;
  };

  ~FakeService() { Release(); }

  std::string base() const { return http_.base(); }
  void Answer(int status, std::string reply, std::chrono::milliseconds delay = 0ms) {
    std::lock_guard<std::mutex> lock(mu_);
    status_ = status;
    reply_ = std::move(reply);
    delay_ = delay;
  }
  void Hold() {
    std::lock_guard<std::mutex> lock(mu_);
    holding_ = true;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mu_);
    holding_ = false;
    changed_.notify_all();
  }
  // Waits until at least `n` requests arrived; all of them so far.
  std::vector<Seen> WaitFor(size_t n, std::chrono::seconds limit = 20s) {
    std::unique_lock<std::mutex> lock(mu_);
    changed_.wait_for(lock, limit, [&] { return seen_.size() >= n; });
    return seen_;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_.size();
  }

 private:
  ServiceReply answer(const ServiceRequest& req) {
    std::unique_lock<std::mutex> lock(mu_);
    seen_.push_back({req.path, req.body, req.Header("Content-Type"), req.Header("User-Agent")});
    changed_.notify_all();
    changed_.wait(lock, [&] { return !holding_; });
    ServiceReply reply{status_, reply_, "application/json", {}};
    if (delay_ > 0ms) {
      lock.unlock();
      std::this_thread::sleep_for(delay_);
    }
    return reply;
  }

  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<Seen> seen_;
  int status_ = 200;
  std::string reply_ = R"({"ok":true,"serverTime":"T1"})";
  std::chrono::milliseconds delay_{0};
  bool holding_ = false;
  // Last, so that it stops before the rest goes.
  TestHttpService http_{[this](const ServiceRequest& req) { return answer(req); }};
};

class SyncServiceTest : public ::testing::Test {
 protected:
  static std::filesystem::path TestFolder() {
    return std::filesystem::temp_directory_path() /
           ("quorel-sync-" + std::to_string(testnet::ProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void SetUp() override {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    store_ = std::make_unique<Store>(
        persist_ ? std::make_unique<StateFile>(folder_.string(), kPrint) : nullptr);
  }
  void TearDown() override {
    api_.reset();
    server_.reset();
    worker_.reset();
    store_.reset();
    std::filesystem::remove_all(folder_);
  }

  // Starts the till's server and sync worker, as the program does.
  void StartTill(std::string token = "tok-secret") {
    token_ = std::move(token);
    server_ = std::make_unique<Server>(*store_, files_, worker(), status_);
    ASSERT_TRUE(server_->Start().has_value());
    worker_->Start();
    api_ = std::make_unique<TestHttpClient>(server_->port(), true);
  }
  SyncWorker& worker() {
    client_ = std::make_unique<SyncClient>(
        *store_, status_, service_.base(), kPrint,
        [this] { return keptToken_ ? AccountToken(environmentToken_, *store_) : token_; },
        *transport_);
    client_->ReportConfiguration();
    worker_ = std::make_unique<SyncWorker>(
        [this] {
          client_->syncOnce();
          ++runsDone_;
        },
        1h);
    return *worker_;
  }
  std::string Create(const std::string& body = "{}") {
    auto res = api_->Post("/api/repairs", body, "application/json");
    EXPECT_TRUE(res && res->status == 200);
    return res ? ParseFirstValue(res->body)->at("id").get<std::string>() : "";
  }
  // Waits until `n` sync runs have finished, answer handled and all.
  bool RunsFinished(int n) {
    for (int i = 0; i < 1000 && runsDone_ < n; ++i) std::this_thread::sleep_for(10ms);
    return runsDone_ >= n;
  }
  // Waits until the outbox is empty and the cursor reads `cursor`.
  bool SettlesOn(const std::string& cursor) {
    for (int i = 0; i < 1000; ++i) {
      if (store_->PendingChanges().empty() && store_->SyncCursor() == cursor) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  bool OutboxDrains() {
    for (int i = 0; i < 500; ++i) {
      if (store_->PendingChanges().empty()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // Stops the server and the sync worker, which waits for the run in
  // flight: memory shows a change while its record is being written, and
  // the files are read only once no change is.
  void Quiet() {
    server_.reset();
    worker_.reset();
  }
  // What the data folder holds: the snapshot with its journal applied.
  State Saved() { return *StateFile(folder_.string(), kPrint).Load(); }

  std::filesystem::path folder_ = TestFolder();
  FakeService service_;
  bool persist_ = true;  // false: the store keeps its state in memory only
  std::unique_ptr<Store> store_;
  StaticFiles files_{UiFiles()};
  // This platform's client: libcurl on Linux, WinHTTP on Windows.
  std::unique_ptr<Transport> transport_ = MakeSystemTransport();
  std::string token_;
  bool keptToken_ = false;        // true: the token comes as the program takes it
  std::string environmentToken_;  // QUOREL_TOKEN as the program read it
  SyncStatus status_;
  std::unique_ptr<SyncClient> client_;
  std::unique_ptr<SyncWorker> worker_;
  std::atomic<int> runsDone_{0};
  std::unique_ptr<Server> server_;
  std::unique_ptr<TestHttpClient> api_;
};

TEST_F(SyncServiceTest, RunAtStartSendsTheExactRequest) {
  store_->AcknowledgeSync({}, "T0");
  std::string id = store_->CreateRepair({})->id;
  StartTill();
  std::vector<FakeService::Seen> seen = service_.WaitFor(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/api/licensing/sync");
  EXPECT_EQ(seen[0].contentType, "application/json");
  EXPECT_EQ(seen[0].userAgent, kSyncUserAgent);
  EXPECT_EQ(seen[0].body, "{\"changes\":[{\"kind\":\"repair\",\"localId\":\"" + id +
                              "\",\"data\":" + *store_->GetRepairJSON(id) +
                              ",\"deleted\":false}],\"fingerprint\":\"" + kPrint +
                              "\",\"since\":\"T0\",\"token\":\"tok-secret\"}");
  ASSERT_TRUE(SettlesOn("T1"));
  Quiet();
  // The cleared outbox and the new cursor are in the state file.
  State saved = Saved();
  EXPECT_TRUE(saved.outbox.empty());
  EXPECT_EQ(saved.syncCursor, "T1");
}

TEST_F(SyncServiceTest, TheSyncAnswerShowsTheRoundTrip) {
  store_->CreateRepair({});
  service_.Hold();
  StartTill();
  service_.WaitFor(1);
  // The request is in flight: set up, one change waiting, nothing sent yet.
  auto during = api_->Get("/api/sync");
  ASSERT_TRUE(during);
  EXPECT_EQ(during->body,
            "{\"configured\":true,\"pending\":1,\"lastSuccess\":\"\",\"lastError\":\"\"}\n");
  service_.Release();
  ASSERT_TRUE(RunsFinished(1));
  auto after = api_->Get("/api/sync");
  ASSERT_TRUE(after);
  const std::regex acknowledged(
      R"(\{"configured":true,"pending":0,"lastSuccess":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ",)"
      R"("lastError":""\}\n)");
  EXPECT_TRUE(std::regex_match(after->body, acknowledged)) << after->body;
  EXPECT_EQ(after->body.find("tok-secret"), std::string::npos);
}

TEST_F(SyncServiceTest, AcknowledgementWithoutTimeKeepsTheCursor) {
  store_->AcknowledgeSync({}, "T0");
  store_->CreateRepair({});
  service_.Answer(200, R"({"ok":true})");
  StartTill();
  ASSERT_TRUE(RunsFinished(1));
  EXPECT_TRUE(store_->PendingChanges().empty());
  EXPECT_EQ(store_->SyncCursor(), "T0");
}

TEST_F(SyncServiceTest, FailuresKeepEverythingAndTheBacklogGoesOutLater) {
  struct Case {
    const char* name;
    int status;
    std::string reply;
  };
  const Case cases[] = {
      {"server error", 500, R"({"ok":true,"serverTime":"T9"})"},
      {"created", 201, R"({"ok":true,"serverTime":"T9"})"},
      {"no content", 204, ""},
      {"garbage", 200, "<html>maintenance</html>"},
      {"refused", 200, R"({"ok":false,"serverTime":"T9"})"},
      {"no ok", 200, R"({"serverTime":"T9"})"},
      {"time as a number", 200, R"({"ok":true,"serverTime":1765792800})"},
  };
  StartTill();
  ASSERT_TRUE(RunsFinished(1));
  int runs = 1;
  std::vector<std::string> ids;
  for (const Case& c : cases) {
    service_.Answer(c.status, c.reply);
    ids.push_back(Create());
    ASSERT_TRUE(RunsFinished(++runs)) << c.name;
    EXPECT_EQ(store_->PendingChanges().size(), ids.size()) << c.name;
    EXPECT_EQ(store_->SyncCursor(), "T1") << c.name;  // from the run at start
  }
  // The service is back: the whole backlog goes out in one request.
  service_.Answer(200, R"({"ok":true,"serverTime":"T2"})");
  worker_->RequestRun();
  ASSERT_TRUE(RunsFinished(++runs));
  std::vector<FakeService::Seen> seen = service_.WaitFor(static_cast<size_t>(runs));
  ASSERT_EQ(seen.size(), static_cast<size_t>(runs));
  EXPECT_TRUE(store_->PendingChanges().empty());
  for (const std::string& id : ids) {
    EXPECT_NE(seen.back().body.find("\"localId\":\"" + id + "\""), std::string::npos);
  }
  EXPECT_EQ(store_->SyncCursor(), "T2");
}

TEST_F(SyncServiceTest, UnreachableServiceChangesNothing) {
  int port = testnet::ClosedPort();
  store_->CreateRepair({});
  SyncClient client(
      *store_, status_, "http://127.0.0.1:" + std::to_string(port), kPrint,
      [] { return std::string("tok"); }, *transport_);
  client.syncOnce();
  EXPECT_EQ(store_->PendingChanges().size(), 1u);
}

TEST_F(SyncServiceTest, AnAnswerOverOneMebibyteChangesNothing) {
  constexpr size_t kMiB = 1 << 20;
  // An acknowledgement of exactly `size` bytes, valid JSON all through.
  auto acknowledgementOf = [](size_t size) {
    const std::string head = R"({"ok":true,"serverTime":"T9","padding":")";
    return head + std::string(size - head.size() - 2, ' ') + "\"}";
  };
  store_->AcknowledgeSync({}, "T0");
  store_->CreateRepair({});
  SyncClient client(
      *store_, status_, service_.base(), kPrint, [] { return std::string("tok"); }, *transport_);

  service_.Answer(200, acknowledgementOf(kMiB + 1));
  client.syncOnce();
  EXPECT_EQ(store_->PendingChanges().size(), 1u);
  EXPECT_EQ(store_->SyncCursor(), "T0");
  EXPECT_EQ(status_.Report().lastError, "UNREACHABLE");
  State saved = Saved();
  EXPECT_EQ(saved.outbox.size(), 1u);
  EXPECT_EQ(saved.syncCursor, "T0");

  service_.Answer(200, acknowledgementOf(kMiB));
  client.syncOnce();
  EXPECT_TRUE(store_->PendingChanges().empty());
  EXPECT_EQ(store_->SyncCursor(), "T9");
  EXPECT_EQ(status_.Report().lastError, "");
  EXPECT_EQ(service_.Count(), 2u);
}

TEST_F(SyncServiceTest, NoTokenMeansNoRequest) {
  store_->CreateRepair({});
  StartTill("");
  Create();
  ASSERT_TRUE(RunsFinished(2));
  EXPECT_EQ(service_.Count(), 0u);
  EXPECT_EQ(store_->PendingChanges().size(), 2u);
}

TEST_F(SyncServiceTest, TheKeptTokenIsSentUnlessTheEnvironmentNamesOne) {
  keptToken_ = true;
  StartTill();
  auto configured = [&] {
    auto res = api_->Get("/api/sync");
    return res && ParseFirstValue(res->body)->at("configured").get<bool>();
  };
  ASSERT_TRUE(RunsFinished(1));
  EXPECT_EQ(service_.Count(), 0u);
  EXPECT_FALSE(configured());

  auto set = api_->Post("/api/account/token", R"({"token":"kept-token-1"})", "application/json");
  ASSERT_TRUE(set && set->status == 200);
  ASSERT_TRUE(RunsFinished(2));
  std::vector<FakeService::Seen> seen = service_.WaitFor(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(ParseFirstValue(seen[0].body)->at("token"), "kept-token-1");
  EXPECT_TRUE(configured());

  environmentToken_ = "environment-token-2";
  Create();
  ASSERT_TRUE(RunsFinished(3));
  seen = service_.WaitFor(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(ParseFirstValue(seen[1].body)->at("token"), "environment-token-2");
  environmentToken_.clear();

  auto removed = api_->Delete("/api/account/token");
  ASSERT_TRUE(removed && removed->status == 200);
  ASSERT_TRUE(RunsFinished(4));
  EXPECT_EQ(service_.Count(), 2u);
  EXPECT_FALSE(configured());
}

TEST_F(SyncServiceTest, ThreeQuickChangesLeaveTheOutboxEmpty) {
  StartTill();
  service_.WaitFor(1);
  std::string id = Create();
  api_->Post("/api/repairs/" + id + "/payment", R"({"amount":500})", "application/json");
  api_->Post("/api/settings", R"({"storeName":"Atelier"})", "application/json");
  ASSERT_TRUE(OutboxDrains());
}

TEST_F(SyncServiceTest, AChangeMadeWhileARequestIsInFlightIsSentNext) {
  std::string id = store_->CreateRepair({})->id;
  service_.Hold();
  StartTill();
  service_.WaitFor(1);
  // The till answers while its sync request is held by the service.
  auto res = api_->Patch("/api/repairs/" + id, R"({"notes":"newer"})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  service_.Release();
  std::vector<FakeService::Seen> seen = service_.WaitFor(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].body.find("newer"), std::string::npos);
  EXPECT_NE(seen[1].body.find("\"notes\":\"newer\""), std::string::npos);
  ASSERT_TRUE(OutboxDrains());
}

TEST_F(SyncServiceTest, ChangesFromSeveralThreadsWhileRunsAcknowledge) {
  service_.Answer(200, R"({"ok":true,"serverTime":"T5"})", 1ms);
  StartTill();
  service_.WaitFor(1);
  constexpr int kThreads = 4, kEach = 25;
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      TestHttpClient client(server_->port(), true);
      for (int i = 0; i < kEach; ++i) {
        auto created = client.Post("/api/repairs", "{}", "application/json");
        if (!created || created->status != 200) {
          ++failed;
          continue;
        }
        std::string id = ParseFirstValue(created->body)->at("id").get<std::string>();
        auto paid =
            client.Post("/api/repairs/" + id + "/payment", R"({"amount":1})", "application/json");
        if (!paid || paid->status != 200) ++failed;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed, 0);
  ASSERT_TRUE(SettlesOn("T5"));

  // The most paid that the service was ever sent for each repair.
  std::map<std::string, int64_t> sentPaid;
  for (const FakeService::Seen& seen : service_.WaitFor(service_.Count())) {
    std::optional<JSON> body = ParseFirstValue(seen.body);
    ASSERT_TRUE(body.has_value());
    for (const JSON& change : body->at("changes")) {
      int64_t& paid = sentPaid[change.at("localId").get<std::string>()];
      paid = std::max(paid, change.at("data").at("amountPaid").get<int64_t>());
    }
  }
  // Every change reached the file and the service; the outbox emptied only
  // of what had been sent.
  Quiet();
  State saved = Saved();
  EXPECT_TRUE(saved.outbox.empty());
  EXPECT_EQ(saved.seq, kThreads * kEach);
  ASSERT_EQ(saved.repairs.size(), size_t{kThreads * kEach});
  std::set<std::string> references;
  for (const auto& [id, kept] : saved.repairs) {
    const Repair repair = DecodeKept(kept);
    EXPECT_EQ(repair.amountPaid, 1) << id;
    EXPECT_EQ(sentPaid[id], 1) << id;
    references.insert(repair.reference);
  }
  EXPECT_EQ(references.size(), saved.repairs.size());
}

int ThreadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

// The burst is about threads and the outbox, not the disk: kept in memory.
class SyncBurstTest : public SyncServiceTest {
 protected:
  SyncBurstTest() { persist_ = false; }
};

TEST_F(SyncBurstTest, ABurstOfChangesKeepsTheThreadCountBounded) {
  service_.Answer(200, R"({"ok":true,"serverTime":"T3"})", 5ms);
  StartTill();
  service_.WaitFor(1);
  int most = 0;
  for (int i = 0; i < 1000; ++i) {
    Create();
    if (i % 50 == 0) most = std::max(most, ThreadCount());
  }
  // Test process, fake service and till together: their pools and one sync
  // worker, whatever the number of changes.
  EXPECT_LT(most, 60);
  ASSERT_TRUE(SettlesOn("T3"));
  EXPECT_LE(service_.Count(), 1001u);
}

TEST_F(SyncServiceTest, ASlowServiceTimesOutAfterTwelveSeconds) {
  store_->CreateRepair({});
  service_.Answer(200, R"({"ok":true,"serverTime":"T4"})", 13s);
  SyncClient client(
      *store_, status_, service_.base(), kPrint, [] { return std::string("tok"); }, *transport_);
  auto start = std::chrono::steady_clock::now();
  client.syncOnce();
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 11s);
  EXPECT_LT(took, 13s);
  EXPECT_EQ(store_->PendingChanges().size(), 1u);
  EXPECT_EQ(store_->SyncCursor(), "");
}

}  // namespace
}  // namespace quorel
