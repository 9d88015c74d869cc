// quorel-cloud: the service the tills push their changes to, and its
// accounts.
//
//   quorel-cloud serve                  serve on QUOREL_CLOUD_LISTEN (default
//                                       127.0.0.1:8080) until SIGTERM or SIGINT
//   quorel-cloud account create NAME    make an account; prints its token
//   quorel-cloud account list           one line per account
//   quorel-cloud account revoke ID      the account's token opens nothing more
//   quorel-cloud migrate                bring the schema up to date and stop
//
// Every command reaches PostgreSQL with QUOREL_CLOUD_DB (a libpq connection
// string) and first brings the schema up to date. "serve" prints its base
// address as the first line of standard output.
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "cloud/accounts.h"
#include "cloud/cloud_service.h"
#include "cloud/connection_pool.h"
#include "cloud/migrations.h"
#include "platform/environment.h"

namespace {

using namespace quorel;
using namespace quorel::cloud;

constexpr char kUsage[] =
    "usage: quorel-cloud serve\n"
    "       quorel-cloud account create NAME\n"
    "       quorel-cloud account list\n"
    "       quorel-cloud account revoke ID\n"
    "       quorel-cloud migrate\n"
    "environment: QUOREL_CLOUD_DB (libpq connection string),\n"
    "             QUOREL_CLOUD_LISTEN (host:port, default 127.0.0.1:8080)\n";

// Connections each service process keeps to the database at most.
constexpr size_t kDefaultPoolSize = 8;

std::string DatabaseAddress() { return EnvironmentVariable("QUOREL_CLOUD_DB"); }

// "PER_SECOND/BURST" from the variable, else `fallback`.
void ReadRate(const char* variable, double& perSecond, double& burst) {
  const std::string text = EnvironmentVariable(variable);
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return;
  double rate = 0, size = 0;
  auto a = std::from_chars(text.data(), text.data() + slash, rate);
  auto b = std::from_chars(text.data() + slash + 1, text.data() + text.size(), size);
  if (a.ec == std::errc() && b.ec == std::errc() && rate > 0 && size >= 1) {
    perSecond = rate;
    burst = size;
  }
}

int Serve() {
  std::string listen = EnvironmentVariable("QUOREL_CLOUD_LISTEN");
  if (listen.empty()) listen = "127.0.0.1:8080";
  std::optional<ListenAddress> address = ParseListenAddress(listen);
  if (!address) {
    std::cerr << "quorel-cloud: QUOREL_CLOUD_LISTEN must be host:port, not " << listen << "\n";
    return 2;
  }
  size_t poolSize = kDefaultPoolSize;
  if (std::string size = EnvironmentVariable("QUOREL_CLOUD_POOL"); !size.empty()) {
    poolSize = std::max<size_t>(1, std::strtoul(size.c_str(), nullptr, 10));
  }
  RateLimits limits;
  ReadRate("QUOREL_CLOUD_RATE_ADDRESS", limits.addressPerSecond, limits.addressBurst);
  ReadRate("QUOREL_CLOUD_RATE_TOKEN", limits.tokenPerSecond, limits.tokenBurst);

  // Signals are taken by this thread alone: blocked before any other
  // thread exists, then waited for.
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGTERM);
  sigaddset(&stopping, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
  signal(SIGPIPE, SIG_IGN);

  ConnectionPool pool(DatabaseAddress(), poolSize);
  CloudService service(pool, limits);
  std::optional<int> port = service.Start(*address);
  if (!port) {
    std::cerr << "quorel-cloud: cannot listen on " << listen << "\n";
    return 1;
  }
  const std::string host =
      address->host.is_unspecified() ? std::string("127.0.0.1") : address->host.to_string();
  std::cout << "http://" << host << ":" << *port << std::endl;

  int received = 0;
  sigwait(&stopping, &received);
  service.Stop();
  return 0;
}

int Account(int argc, char** argv, Database& db) {
  const std::string action = argc > 2 ? argv[2] : "";
  if (action == "create" && argc == 4 && argv[3][0] != '\0') {
    NewAccount account = CreateAccount(db, argv[3]);
    std::cerr << "account " << account.id << " created; its token, shown this once:\n";
    std::cout << account.token << std::endl;
    return 0;
  }
  if (action == "list" && argc == 3) {
    for (const AccountRow& row : ListAccounts(db)) {
      std::cout << row.id << "\t" << row.name << "\t" << row.createdAt << "\t"
                << (row.revokedAt.empty() ? "active" : "revoked " + row.revokedAt) << "\t"
                << row.tills << (row.tills == 1 ? " till" : " tills") << "\n";
    }
    return 0;
  }
  if (action == "revoke" && argc == 4) {
    int64_t id = 0;
    const std::string text = argv[3];
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || end != text.data() + text.size()) {
      std::cerr << kUsage;
      return 2;
    }
    if (!RevokeAccount(db, id)) {
      std::cerr << "quorel-cloud: no account " << id << "\n";
      return 1;
    }
    std::cout << "account " << id << " revoked\n";
    return 0;
  }
  std::cerr << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command != "serve" && command != "account" && command != "migrate") {
    std::cerr << kUsage;
    return 2;
  }
  try {
    {
      Database db(DatabaseAddress());
      const int applied = Migrate(db);
      if (applied > 0)
        std::cerr << "quorel-cloud: schema brought to version " << SchemaVersion() << "\n";
      if (command == "account") return Account(argc, argv, db);
      if (command == "migrate") return 0;
    }
    return Serve();
  } catch (const DatabaseError& error) {
    std::cerr << "quorel-cloud: database: " << error.what() << "\n";
    return 1;
  } catch (const std::exception& error) {
    std::cerr << "quorel-cloud: " << error.what() << "\n";
    return 1;
  }
}
