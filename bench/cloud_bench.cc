// quorel-cloud-bench: measures the cloud service from outside, as tills use
// it, beside a floor measured in the same run: the same pushes written
// straight into PostgreSQL by the service's own writing code, one
// transaction and commit per push, with as many connections as the service
// has. What the service adds on top (HTTP, reading the bodies, the pool)
// is the difference.
//
//   quorel-cloud-bench PORT [SECONDS]
//
// QUOREL_CLOUD_DB names the database the service at 127.0.0.1:PORT uses.
// Runs, each SECONDS long (default 10): the floor, closed loop; the
// service, closed loop (the most changes a second it sustains); empty
// pushes (a till with nothing pending), closed loop; the
// service at a steady 500 changes a second from 1,000 tills (latency from
// each push's scheduled moment, so a slow answer delays no measurement);
// then a burst of 200 tills pushing 50 changes at once. Prints one table.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/http_client.h"
#include "cloud/accounts.h"
#include "cloud/change_store.h"
#include "cloud/connection_pool.h"
#include "cloud/migrations.h"
#include "json/json_writer.h"

namespace {

using namespace quorel;
using namespace quorel::cloud;
using Clock = std::chrono::steady_clock;
using bench::HttpConnection;

constexpr int kTills = 1000;
// As many connections as a service process keeps (QUOREL_CLOUD_POOL).
constexpr int kConnections = 8;
// Senders at once in the steady run and the burst: the service's serving
// threads.
constexpr int kClients = 16;
constexpr int kChangesPerPush = 5;
constexpr double kSteadyChangesPerSecond = 500;
constexpr int kSteadyChangesPerPush = 2;

std::string Fingerprint(int till) {
  char text[32];
  std::snprintf(text, sizeof text, "bench-till-%04d", till);
  return text;
}

// The `n`th push of a till: `count` repairs, new ones and changes of ones
// it pushed before, each with a payment, as the till writes them.
std::vector<OutgoingChange> Changes(int till, long n, int count, const std::string& run) {
  std::vector<OutgoingChange> changes;
  for (int k = 0; k < count; ++k) {
    // Every other change is an update of a repair of this till's.
    const long number = (k % 2 == 0) ? n * count + k : (n * count + k) / 4;
    Repair repair;
    repair.id = "r_" + run + "_" + std::to_string(till) + "_" + std::to_string(number);
    repair.reference = "TR-" + std::to_string(1000 + number);
    repair.deviceModel = "Samsung Galaxy A52";
    repair.issue = "Écran cassé";
    repair.customerName = "Client " + std::to_string(number);
    repair.customerPhone = "0550 12 34 56";
    repair.notes = "Appareil déposé avec sa coque, rayure au dos.";
    repair.price = 4500;
    repair.status = "IN_PROGRESS";
    repair.costs.emplace();
    repair.payments.emplace();
    repair.payments->push_back({"p_" + std::to_string(number), 1000, "2026-12-01T10:00:00Z", ""});
    repair.amountPaid = 1000;
    repair.createdAt = "2026-12-01T09:00:00Z";
    repair.statusChangedAt = repair.createdAt;
    char updated[32];
    std::snprintf(updated, sizeof updated, "2026-12-%02ldT%02ld:%02ld:%02ldZ", 1 + n % 28,
                  n / 3600 % 24, n / 60 % 60, n % 60);
    repair.updatedAt = updated;
    OutgoingChange change;
    change.item = {"repair", repair.id, 0};
    change.data = std::make_shared<const std::string>(RepairJSON(repair));
    changes.push_back(std::move(change));
  }
  return changes;
}

std::string Body(const std::string& token, int till, const std::vector<OutgoingChange>& changes) {
  std::string body = "{\"changes\":[";
  for (size_t i = 0; i < changes.size(); ++i) {
    if (i > 0) body.push_back(',');
    AppendOutgoingChange(body, changes[i]);
  }
  body.append("],\"fingerprint\":");
  AppendJSONString(body, Fingerprint(till));
  body.append(",\"since\":\"\",\"token\":");
  AppendJSONString(body, token);
  body.push_back('}');
  return body;
}

PushRequest AsRead(const std::string& token, int till, const std::vector<OutgoingChange>& changes) {
  PushRequest push;
  push.token = token;
  push.fingerprint = Fingerprint(till);
  for (const OutgoingChange& change : changes) {
    push.changes.push_back({change.item.kind, change.item.localId, *change.data, false});
  }
  return push;
}

struct Figures {
  double seconds = 0;
  long pushes = 0;
  long changes = 0;
  long failures = 0;
  std::vector<double> latencyMs;

  double ChangesPerSecond() const { return changes / seconds; }
  double Percentile(double p) {
    if (latencyMs.empty()) return 0;
    std::sort(latencyMs.begin(), latencyMs.end());
    return latencyMs[std::min(latencyMs.size() - 1, static_cast<size_t>(p * latencyMs.size()))];
  }
  double Mean() const {
    double sum = 0;
    for (double l : latencyMs) sum += l;
    return latencyMs.empty() ? 0 : sum / latencyMs.size();
  }
};

// Runs `body(thread, measure)` on `threads` threads together; `measure(ok,
// since)` records a push that succeeded with its time from `since`, or a
// failure. The figures of all threads, from `start` on.
template <typename Body>
Figures Gather(int threads, long changesPerPush, Clock::time_point start, Body body) {
  Figures figures;
  std::mutex mu;
  std::vector<std::thread> workers;
  for (int c = 0; c < threads; ++c) {
    workers.emplace_back([&, c] {
      std::vector<double> mine;
      long failures = 0;
      body(c, [&](bool ok, auto since) {
        if (ok) {
          mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - since).count());
        } else {
          ++failures;
        }
      });
      std::lock_guard lock(mu);
      figures.latencyMs.insert(figures.latencyMs.end(), mine.begin(), mine.end());
      figures.failures += failures;
    });
  }
  for (std::thread& t : workers) t.join();
  figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  figures.pushes = static_cast<long>(figures.latencyMs.size());
  figures.changes = figures.pushes * changesPerPush;
  return figures;
}

// `clients` threads each doing `work(client, n)` (true when it succeeded)
// until `seconds` have passed; n counts the pushes of all clients.
template <typename Work>
Figures ClosedLoop(int clients, double seconds, int changesPerPush, Work work) {
  std::atomic<long> next{0};
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  return Gather(clients, changesPerPush, Clock::now(), [&](int c, auto measure) {
    while (Clock::now() < end) {
      const long n = next++;
      const auto t0 = Clock::now();
      measure(work(c, n), t0);
    }
  });
}

// Pushes due at fixed moments (kSteadyChangesPerSecond in all), spread
// over `senders` threads, each doing `work(sender, n)` for the nth push;
// a push's time counts from when it was due, so a slow answer delays no
// later measurement.
template <typename Work>
Figures Steady(int senders, double seconds, Work work) {
  const double pushesPerSecond = kSteadyChangesPerSecond / kSteadyChangesPerPush;
  const long due = static_cast<long>(pushesPerSecond * seconds);
  std::atomic<long> next{0};
  const auto start = Clock::now() + std::chrono::milliseconds(100);
  return Gather(senders, kSteadyChangesPerPush, start, [&](int c, auto measure) {
    for (long n = next++; n < due; n = next++) {
      const auto at = start + std::chrono::duration<double>(n / pushesPerSecond);
      std::this_thread::sleep_until(at);
      measure(work(c, n), at);
    }
  });
}

bool PushOverHttp(HttpConnection& connection, int port, const std::string& body) {
  try {
    return connection.Send(bench::PostRequest(port, "/api/licensing/sync", body)).status == 200;
  } catch (const std::exception&) {
    return false;
  }
}

void Row(const char* figure, const std::string& value, const std::string& reference,
         const std::string& target, const char* verdict) {
  std::printf("%-44s %-18s %-26s %-16s %s\n", figure, value.c_str(), reference.c_str(),
              target.c_str(), verdict);
}

std::string Fixed(double value, const char* unit) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %s", value, unit);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: quorel-cloud-bench PORT [SECONDS]\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
  const char* database = std::getenv("QUOREL_CLOUD_DB");
  const std::string connection = database ? database : "";
  try {
    Database admin(connection);
    Migrate(admin);
    const std::string token = CreateAccount(admin, "bench").token;

    // The floor: the same pushes written straight into the database.
    std::vector<std::unique_ptr<Database>> floorConnections;
    for (int i = 0; i < kConnections; ++i) {
      floorConnections.push_back(std::make_unique<Database>(connection));
    }
    Figures floor = ClosedLoop(kConnections, seconds, kChangesPerPush, [&](int client, long n) {
      const int till = static_cast<int>(n % kTills);
      PushRequest push = AsRead(token, till, Changes(till, n / kTills, kChangesPerPush, "f"));
      StorePush(*floorConnections[client],
                AccountForToken(*floorConnections[client], token).value(), push);
      return true;
    });

    // The service, as many pushes as it takes, from as many clients at once
    // as the floor has connections.
    std::vector<std::unique_ptr<HttpConnection>> clients;
    for (int i = 0; i < kClients; ++i) clients.push_back(std::make_unique<HttpConnection>(port));
    Figures most = ClosedLoop(kConnections, seconds, kChangesPerPush, [&](int client, long n) {
      const int till = static_cast<int>(n % kTills);
      return PushOverHttp(*clients[client], port,
                          Body(token, till, Changes(till, n / kTills, kChangesPerPush, "s")));
    });

    // Tills with nothing pending, which is what most pushes are.
    Figures empty = ClosedLoop(kConnections, seconds, 0, [&](int client, long n) {
      const int till = static_cast<int>(n % kTills);
      return PushOverHttp(*clients[client], port, Body(token, till, {}));
    });

    // At a steady rate, the floor and the service: the same pushes due at
    // the same moments.
    Figures steadyFloor = Steady(kConnections, seconds, [&](int sender, long n) {
      const int till = static_cast<int>(n % kTills);
      PushRequest push = AsRead(token, till, Changes(till, n / kTills, kSteadyChangesPerPush, "g"));
      StorePush(*floorConnections[sender],
                AccountForToken(*floorConnections[sender], token).value(), push);
      return true;
    });
    Figures steady = Steady(kClients, seconds, [&](int sender, long n) {
      const int till = static_cast<int>(n % kTills);
      return PushOverHttp(*clients[sender], port,
                          Body(token, till, Changes(till, n / kTills, kSteadyChangesPerPush, "r")));
    });

    // A burst: 200 tills coming back online at once with 50 changes each.
    constexpr int kBurstTills = 200, kBurstChanges = 50;
    std::atomic<int> burstNext{0};
    std::atomic<int> burstFailures{0};
    const auto burstStart = Clock::now();
    {
      std::vector<std::thread> threads;
      for (int c = 0; c < kClients; ++c) {
        threads.emplace_back([&, c] {
          for (int till = burstNext++; till < kBurstTills; till = burstNext++) {
            if (!PushOverHttp(*clients[c], port,
                              Body(token, till, Changes(till, 0, kBurstChanges, "b")))) {
              ++burstFailures;
            }
          }
        });
      }
      for (std::thread& t : threads) t.join();
    }
    const double burstSeconds = std::chrono::duration<double>(Clock::now() - burstStart).count();

    const double ratio = most.ChangesPerSecond() / floor.ChangesPerSecond();
    const double p99 = steady.Percentile(0.99);
    std::printf("%-44s %-18s %-26s %-16s %s\n", "figure", "value", "floor or reference", "target",
                "verdict");
    Row("changes/s, floor (database alone)", Fixed(floor.ChangesPerSecond(), "/s"),
        std::to_string(kConnections) + " connections", "-", "-");
    Row("changes/s, service (closed loop)", Fixed(most.ChangesPerSecond(), "/s"),
        "floor x " + Fixed(ratio, ""), ">= 0.5x floor", ratio >= 0.5 ? "PASS" : "FAIL");
    Row("push p50, service (closed loop)", Fixed(most.Percentile(0.5), "ms"),
        "floor " + Fixed(floor.Percentile(0.5), "ms"), "-", "-");
    Row("database's share of a push (mean)", Fixed(100 * floor.Mean() / most.Mean(), "%"),
        "floor mean / service mean", "-", "-");
    Row("empty pushes/s, service (closed loop)",
        Fixed(static_cast<double>(empty.pushes) / empty.seconds, "/s"),
        "p50 " + Fixed(empty.Percentile(0.5), "ms"), "-", "-");
    Row("steady 500 changes/s from 1,000 tills: rate", Fixed(steady.ChangesPerSecond(), "/s"),
        std::to_string(steady.failures) + " failed", "-", "-");
    Row("steady 500 changes/s: p50", Fixed(steady.Percentile(0.5), "ms"),
        "floor " + Fixed(steadyFloor.Percentile(0.5), "ms"), "-", "-");
    Row("steady 500 changes/s: p99", Fixed(p99, "ms"),
        "floor " + Fixed(steadyFloor.Percentile(0.99), "ms"), "<= 100 ms",
        p99 <= 100 && steady.failures == 0 ? "PASS" : "FAIL");
    Row("burst: 200 tills x 50 changes absorbed in", Fixed(burstSeconds, "s"),
        Fixed(kBurstTills * kBurstChanges / burstSeconds, "changes/s"), "-",
        burstFailures == 0 ? "-" : "FAIL");
    if (most.failures > 0) std::printf("(%ld pushes refused in the closed loop)\n", most.failures);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quorel-cloud-bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
