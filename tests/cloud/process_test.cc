// quorel-cloud as a process: its commands, its first line, its stop on a
// signal; no acknowledged change lost when it is killed in the middle of
// pushes, nor when the database restarts under load.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "cloud/sql_arrays.h"
#include "cloud_fixture.h"

extern char** environ;

namespace quorel::cloud {
namespace {

struct Finished {
  int status = -1;  // exit status, or -1 when killed
  std::string out;
};

// Runs the program with `args` and the environment plus `env`; its standard
// output is read from `out`.
class Program {
 public:
  Program(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    int fds[2];
    // A failed pipe or spawn is recorded with EXPECT rather than ASSERT, so construction still
    // runs to the end.
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe's write end becomes the child's descriptor 1, so everything the program prints
    // lands in `out_`.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // The child drops its copy of the read end, so only this object reads the pipe.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // `posix_spawn` takes argv[0] as the program's path, with no PATH search, so this must be the
    // program's full location.
    std::vector<std::string> all = {QUOREL_CLOUD_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These `char*` point into the strings of `all` and `environment`. Those vectors must not
    // change until `posix_spawn` below has returned.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The added variables come first, then every inherited entry of `environ`.
    std::vector<std::string> environment = env;
    for (char** e = environ; *e; ++e) environment.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write end. Otherwise the pipe never reaches end of file, and
    // `Wait`'s read loop would block after the child exits.
    close(fds[1]);
    out_ = fdopen(fds[0], "r");
  }
  // A child never waited for, such as after a failed ASSERT, is killed and reaped here. `Wait`
  // sets `pid_` to -1, so a finished child is skipped.
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) fclose(out_);
  }

  // Reads one line of at most 4095 bytes and returns "" on end of file or error. For example, if
  // the program exits before printing, `PortOf("")` gives 0 and the caller's `ASSERT_GT` fails.
  std::string Line() {
    char line[4096];
    if (!std::fgets(line, sizeof line, out_)) return "";
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // Only sends the signal. The caller's `Wait` collects the exit.
  void Signal(int signal) { kill(pid_, signal); }
  // Stdout is drained to end of file before `waitpid`. A child writing more than the pipe holds
  // would otherwise block while the parent waits on it.
  Finished Wait() {
    Finished finished;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out_)) > 0) finished.out.append(buffer, n);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // Only a normal exit gives a code. An exit by signal, such as the SIGKILL in the kill test,
    // yields -1.
    finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return finished;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

std::string DatabaseVariable() {
  return "QUOREL_CLOUD_DB=" + TemporaryPostgres::ConnectionString();
}

int PortOf(const std::string& url) {
  const std::string prefix = "http://127.0.0.1:";
  if (url.rfind(prefix, 0) != 0) return 0;
  return std::atoi(url.c_str() + prefix.size());
}

class ProcessTest : public CloudTest {};

TEST_F(ProcessTest, AccountCommandsMakeListAndRevoke) {
  Program create({"account", "create", "Atelier Béjaïa"}, {DatabaseVariable()});
  Finished made = create.Wait();
  ASSERT_EQ(made.status, 0);
  // The printed token plus its newline must be 68 characters: a 3-character prefix and 64 more.
  ASSERT_EQ(made.out.size(), 3 + 64 + 1u) << made.out;
  // Drops the trailing newline to get the bare token.
  const std::string token = made.out.substr(0, made.out.size() - 1);
  const int64_t id = AccountOf(token);
  // Only the token's hash is kept.
  EXPECT_EQ(Count("SELECT count(*) FROM accounts WHERE token_sha256 = $1", {TokenHash(token)}), 1);
  // The raw token itself must match no row.
  EXPECT_EQ(Count("SELECT count(*) FROM accounts WHERE token_sha256 = $1", {token}), 0);

  Finished listed = Program({"account", "list"}, {DatabaseVariable()}).Wait();
  EXPECT_EQ(listed.status, 0);
  // `list` prints the id, a tab, the name and a tab. It must never print the token.
  EXPECT_NE(listed.out.find(std::to_string(id) + "\tAtelier Béjaïa\t"), std::string::npos);
  EXPECT_EQ(listed.out.find(token), std::string::npos);

  EXPECT_EQ(Program({"account", "revoke", std::to_string(id)}, {DatabaseVariable()}).Wait().status,
            0);
  EXPECT_FALSE(AccountForToken(db(), token));
  // Revoking an id with no account exits 1, and an unknown subcommand exits 2.
  EXPECT_EQ(Program({"account", "revoke", "999999999"}, {DatabaseVariable()}).Wait().status, 1);
  EXPECT_EQ(Program({"account", "rename"}, {DatabaseVariable()}).Wait().status, 2);
}

TEST_F(ProcessTest, ServePrintsItsAddressFirstAndStopsOnASignal) {
  for (int signal : {SIGTERM, SIGINT}) {
    // Each signal gets a fresh process. Port 0 lets the system choose, and the chosen address must
    // be the first line printed.
    Program serve({"serve"}, {DatabaseVariable(), "QUOREL_CLOUD_LISTEN=127.0.0.1:0"});
    const std::string url = serve.Line();
    const int port = PortOf(url);
    ASSERT_GT(port, 0) << url;
    TestResult health = TestHttpClient(port).Get("/api/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    serve.Signal(signal);
    EXPECT_EQ(serve.Wait().status, 0);
  }
  Program wrong({"serve"}, {DatabaseVariable(), "QUOREL_CLOUD_LISTEN=nowhere"});
  // An unparsable listen address exits 2. A database that cannot be reached exits 1.
  EXPECT_EQ(wrong.Wait().status, 2);
  Program noDatabase({"serve"}, {"QUOREL_CLOUD_DB=host=/nonexistent dbname=x"});
  EXPECT_EQ(noDatabase.Wait().status, 1);
}

// Tills pushing one new repair after another, each remembering what was
// acknowledged, until told to stop.
class Tills {
 public:
  // Each change's id begins with `prefix`.
  Tills(int port, std::string token, int count, std::string prefix = "r") : acknowledged_(count) {
    // One thread per till. Thread `t` pushes as fingerprint "fp-t" and owns slot `t` of
    // `acknowledged_`.
    for (int t = 0; t < count; ++t) {
      threads_.emplace_back([this, port, token, t, prefix] {
        // `stop_` is checked only between pushes, so `Stop` waits for any push already in flight
        // to finish.
        for (int i = 0; !stop_; ++i) {
          // Ids are unique across tills, pushes and prefixes. For example, prefix "r0", till 2,
          // push 15, change 3 gives "r0_2_15_3". This keeps `ExpectAllStored`'s count exact.
          const std::string id = prefix + "_" + std::to_string(t) + "_" + std::to_string(i);
          std::vector<OutgoingChange> changes;
          for (int k = 0; k < 20; ++k) {
            changes.push_back(
                RepairChange(MakeRepair(id + "_" + std::to_string(k), "2026-12-01T10:00:00Z")));
          }
          TestResult answer = TestHttpClient(port).Post(
              "/api/licensing/sync", PushBody(token, "fp-" + std::to_string(t), changes),
              "application/json");
          // Ids are recorded only on a 200. A refused or failed push, such as one sent while the
          // process is dead, is counted and retried after 20 ms with new ids.
          if (answer && answer->status == 200) {
            std::lock_guard lock(mu_);
            for (const OutgoingChange& c : changes) acknowledged_[t].push_back(c.item.localId);
          } else {
            ++refused_;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }
      });
    }
  }
  // Must be called before the object is destroyed. The threads capture `this`, and destroying a
  // joinable `std::thread` calls `std::terminate`.
  void Stop() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }
  // Returns a flattened copy taken under `mu_`, so it can be called while the threads still push.
  std::vector<std::string> Acknowledged() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> all;
    for (const auto& list : acknowledged_) all.insert(all.end(), list.begin(), list.end());
    return all;
  }
  int refused() const { return refused_; }

 private:
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::atomic<int> refused_{0};
  // Sized to `count` in the constructor before any thread starts, so threads never resize it.
  std::vector<std::vector<std::string>> acknowledged_;  // per till; guarded by mu_
  std::vector<std::thread> threads_;
};

// Each of `ids` is a current record of the account.
void ExpectAllStored(Database& db, int64_t account, const std::vector<std::string>& ids) {
  // All ids are passed as one text array. Each acknowledged id must match a row, so the count must
  // equal `ids.size()`, which assumes the ids are distinct.
  SqlArray list;
  for (const std::string& id : ids) list.Add(id);
  Rows stored = db.Execute(
      "SELECT count(*) FROM records WHERE account_id = $1 AND local_id = ANY($2::text[])",
      {std::to_string(account), list.Take()});
  EXPECT_EQ(stored.Int(0, 0), static_cast<long long>(ids.size()));
}

TEST_F(ProcessTest, KillingTheServiceDuringPushesLosesNoAcknowledgedChange) {
  const std::string token = NewAccountToken();
  std::vector<std::string> acknowledged;
  // Three rounds, each against a newly started process sharing the same account and database.
  for (int round = 0; round < 3; ++round) {
    Program serve({"serve"}, {DatabaseVariable(), "QUOREL_CLOUD_LISTEN=127.0.0.1:0"});
    const int port = PortOf(serve.Line());
    ASSERT_GT(port, 0);
    // The round number goes into the prefix so ids never repeat across rounds.
    Tills tills(port, token, 4, "r" + std::to_string(round));
    // Killed once pushes are flowing, at a different moment each round.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits for at least 100 acknowledged ids (five pushes of 20) or 60 seconds.
    while (tills.Acknowledged().size() < 100 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Adds 0, 37 and 74 ms in rounds 0, 1 and 2, moving the kill to a different point each time.
    std::this_thread::sleep_for(std::chrono::milliseconds(37 * round));
    serve.Signal(SIGKILL);
    serve.Wait();
    // Tills are stopped only after the kill. Pushes that failed while the process was dead are
    // absent from `Acknowledged`.
    tills.Stop();
    const std::vector<std::string> ids = tills.Acknowledged();
    EXPECT_FALSE(ids.empty());
    acknowledged.insert(acknowledged.end(), ids.begin(), ids.end());
  }
  ExpectAllStored(db(), AccountOf(token), acknowledged);
}

TEST_F(ProcessTest, TheServiceRecoversWhenTheDatabaseRestartsUnderLoad) {
  const std::string token = NewAccountToken();
  // Pushes go to the fixture's running service on `port_`, not a spawned process.
  Tills tills(port_, token, 4);
  // Returns whether at least `count` ids were acknowledged within 60 seconds.
  auto acknowledgedAtLeast = [&](size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (tills.Acknowledged().size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return tills.Acknowledged().size() >= count;
  };
  ASSERT_TRUE(acknowledgedAtLeast(100));
  // The test's own connection is released before the cluster is restarted.
  db_.reset();
  ASSERT_TRUE(TemporaryPostgres::Restart());
  // Pushes go on being acknowledged after the restart.
  const size_t before = tills.Acknowledged().size();
  // At least 100 more acknowledgements must arrive after the restart.
  EXPECT_TRUE(acknowledgedAtLeast(before + 100));
  tills.Stop();
  // Every id acknowledged before and after the restart must be stored.
  ExpectAllStored(db(), AccountOf(token), tills.Acknowledged());
}

}  // namespace
}  // namespace quorel::cloud
