// The till's load benchmark: the real program, driven from outside through
// its HTTP API the way its page drives it, measured beside its physical
// floors and beside nginx serving the same bytes, in the same run, for each
// size of data folder made by quorel-bench-data.
//
// Usage:
//   quorel-bench --program <quorel-repair> --data <folder> --nginx-port <port>
//                --nginx-root <folder> [--quick] <size>...
//   quorel-bench --program <quorel-repair.exe> --data <folder>
//                --launcher <scripts/wine-run.sh> <size>...
// where <folder>/<size> is a data folder of <size> repairs and nginx serves
// <nginx-root> on 127.0.0.1:<port>. With a launcher the program is the
// Windows build under Wine, in the prefix <folder>/<size>/wineprefix (see
// till_process.h); only one change is measured against its floor. Prints one tab-separated
// line per figure: figure, size, value, floor or reference, ratio, target, verdict. Progress goes
// to standard error. Exit status 0 when every figure could be measured, whatever the verdicts; 2
// when the benchmark could not run.
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/floors.h"
#include "bench/http_client.h"
#include "bench/till_process.h"
#include "fingerprint/fingerprint.h"

namespace quorel::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string program, data, nginxRoot, launcher;
  int nginxPort = 0;
  bool quick = false;
  std::vector<int> sizes;
};

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The value below which a share `p` of the samples lie (nearest rank).
double Percentile(std::vector<double> samples, double p) {
  std::sort(samples.begin(), samples.end());
  size_t rank = static_cast<size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[rank];
}
double Median(std::vector<double> samples) { return Percentile(std::move(samples), 0.5); }

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}
std::string Ms(double ms) { return Format(ms < 10 ? "%.2f ms" : "%.1f ms", ms); }
std::string Seconds(double ms) { return ms < 1000 ? Ms(ms) : Format("%.2f s", ms / 1000); }
std::string PerSecond(double rate) { return Format(rate < 100 ? "%.1f /s" : "%.0f /s", rate); }
std::string Megabytes(double bytes) { return Format("%.1f MB", bytes / 1e6); }
std::string Times(double ratio) { return Format("%.2fx", ratio); }
std::string SizeName(int size) {
  return size % 1000 == 0 ? std::to_string(size / 1000) + "k" : std::to_string(size);
}

// One line of the table. `applies` says whether the target holds at this
// size; `met` is only read when it does.
void Row(const std::string& figure, int size, const std::string& value, const std::string& floor,
         const std::string& ratio, const std::string& target, bool applies, bool met) {
  std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\n", figure.c_str(), SizeName(size).c_str(), value.c_str(),
              floor.c_str(), ratio.c_str(), target.c_str(),
              applies ? (met ? "PASS" : "FAIL") : "-");
  std::fflush(stdout);
}

// The processor time this benchmark has used so far, user and system.
double OwnCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void Progress(int size, const std::string& what) {
  std::fprintf(stderr, "bench %s: %s\n", SizeName(size).c_str(), what.c_str());
}

// The ids of the repairs in a list answer: the "id" of each object of the
// top-level array.
std::vector<std::string> RepairIDs(const std::string& list) {
  struct Collector : nlohmann::json_sax<nlohmann::json> {
    std::vector<std::string> ids;
    int depth = 0;
    bool idNext = false;
    bool null() override { return idNext = false, true; }
    bool boolean(bool) override { return idNext = false, true; }
    bool number_integer(number_integer_t) override { return idNext = false, true; }
    bool number_unsigned(number_unsigned_t) override { return idNext = false, true; }
    bool number_float(number_float_t, const string_t&) override { return idNext = false, true; }
    bool string(string_t& s) override {
      if (idNext) ids.push_back(s);
      idNext = false;
      return true;
    }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return ++depth, idNext = false, true; }
    bool key(string_t& k) override { return idNext = depth == 2 && k == "id", true; }
    bool end_object() override { return --depth, true; }
    bool start_array(std::size_t) override { return ++depth, idNext = false, true; }
    bool end_array() override { return --depth, true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
      return false;
    }
  } collector;
  if (!nlohmann::json::sax_parse(list, &collector)) {
    throw std::runtime_error("the repair list is not JSON");
  }
  return std::move(collector.ids);
}

std::string PaymentPath(const std::string& id) { return "/api/repairs/" + id + "/payment"; }
constexpr char kPayment[] = "{\"amount\":100}";

// Runs `measure` at least `minimum` and at most `maximum` times, stopping
// once `budget` has passed.
void Repeat(int minimum, int maximum, std::chrono::milliseconds budget,
            const std::function<void(int)>& measure) {
  const auto start = Clock::now();
  for (int i = 0; i < maximum && (i < minimum || Clock::now() - start < budget); ++i) measure(i);
}

class SizeBench {
 public:
  SizeBench(const Options& options, int size)
      : options_(options),
        size_(size),
        folder_(options.data + "/" + std::to_string(size)),
        till_(options.program, folder_, options.launcher) {}

  void Run() {
    if (!options_.launcher.empty()) {
      Progress(size_, "start-up under Wine");
      till_.Start();
      FetchList();
      OneChange();
      till_.Stop();
      return;
    }
    StartUp();
    FetchList();
    ListAgainstNginx();
    NotModified();
    OneChange();
    Concurrent();
    till_.Stop();
  }

 private:
  std::chrono::milliseconds Budget(int quickMs, int fullMs) const {
    return std::chrono::milliseconds(options_.quick ? quickMs : fullMs);
  }

  // From exec until the first list is answered, each start after a run of
  // the floor; the last till started stays up for the other figures.
  void StartUp() {
    Progress(size_, "start-up");
    LoadFloor floor(folder_ + "/Quorel Repair/data.enc", MachineFingerprint());
    floor.Run();  // sizes the floor's buffers
    const int runs = size_ >= 100000 ? 3 : 5;
    std::vector<double> starts, floors, resident;
    for (int i = 0; i < runs; ++i) {
      if (i > 0) till_.Stop();
      floors.push_back(floor.Run());
      auto start = Clock::now();
      till_.Start();
      HttpConnection connection(till_.port());
      HttpAnswer answer = connection.Send(GetRequest(till_.port(), "/api/repairs"));
      starts.push_back(MsSince(start));
      if (answer.status != 200) throw std::runtime_error("the first list was not answered");
      resident.push_back(static_cast<double>(till_.ResidentBytes()));
    }
    const bool at100k = size_ >= 100000;
    double s = Median(starts), f = Median(floors);
    Row("start-up, exec until the first list", size_, Seconds(s),
        "read+decrypt+parse " + Seconds(f), Times(s / f), "<= 2x (at 100k)", at100k, s <= 2 * f);
    double rss = Median(resident), json = static_cast<double>(floor.jsonBytes());
    Row("memory (RSS) after start-up", size_, Megabytes(rss), "state JSON " + Megabytes(json),
        Times(rss / json), "<= 3x (at 100k)", at100k, rss <= 3 * json);
  }

  // The list once, kept: its repairs' ids, and the very bytes nginx serves.
  void FetchList() {
    HttpConnection connection(till_.port());
    HttpAnswer answer = connection.Send(GetRequest(till_.port(), "/api/repairs"), &list_);
    if (answer.status != 200) throw std::runtime_error("the list was not answered");
    listType_ = answer.contentType;
    ids_ = RepairIDs(list_);
    // A file that the till could not open would have been set aside, and
    // the till started empty.
    if (ids_.size() < static_cast<size_t>(size_) * 9 / 10) {
      throw std::runtime_error("the till lists " + std::to_string(ids_.size()) + " repairs of " +
                               std::to_string(size_));
    }
    if (options_.nginxRoot.empty()) return;
    nginxPath_ = "/repairs-" + std::to_string(size_) + ".json";
    const std::string file = options_.nginxRoot + nginxPath_;
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(list_.data(), static_cast<std::streamsize>(list_.size()));
    chmod(file.c_str(), 0644);
    HttpConnection nginx(options_.nginxPort);
    std::string served;
    HttpAnswer fromNginx = nginx.Send(GetRequest(options_.nginxPort, nginxPath_), &served);
    if (fromNginx.status != 200 || served != list_ || fromNginx.contentType != listType_) {
      throw std::runtime_error("nginx does not serve the list's bytes as " + listType_ + " (got " +
                               std::to_string(fromNginx.status) + ", " + fromNginx.contentType +
                               ")");
    }
  }

  // One client on a kept-alive connection to each server, in turns.
  void ListAgainstNginx() {
    Progress(size_, "GET /api/repairs against nginx");
    HttpConnection till(till_.port()), nginx(options_.nginxPort);
    const std::string fromTill = GetRequest(till_.port(), "/api/repairs");
    const std::string fromNginx = GetRequest(options_.nginxPort, nginxPath_);
    std::vector<double> tillMs, nginxMs;
    Repeat(5, 2000, Budget(3000, 6000), [&](int) {
      auto start = Clock::now();
      if (till.Send(fromTill).bodyBytes != list_.size()) throw std::runtime_error("list changed");
      tillMs.push_back(MsSince(start));
      start = Clock::now();
      nginx.Send(fromNginx);
      nginxMs.push_back(MsSince(start));
    });
    double t = 1000 / Median(tillMs), n = 1000 / Median(nginxMs);
    Row("GET /api/repairs, keep-alive, requests/s", size_, PerSecond(t),
        "nginx, same bytes " + PerSecond(n), Times(t / n), ">= 0.8x (at 10k, 100k)",
        size_ == 10000 || size_ == 100000, t >= 0.8 * n);
  }

  // A list the page already holds: only a 304 is sent back. A till that
  // gives no tag, or answers a matching one in full, fails the figure.
  void NotModified() {
    const std::string figure = "GET /api/repairs with matching If-None-Match, p50";
    HttpConnection connection(till_.port());
    HttpAnswer answer = connection.Send(GetRequest(till_.port(), "/api/repairs"));
    if (answer.etag.empty()) {
      Row(figure, size_, "no ETag", "-", "-", "< 1 ms", true, false);
      return;
    }
    const std::string request = GetRequest(till_.port(), "/api/repairs", answer.etag);
    std::vector<double> ms;
    int status = 304;
    Repeat(50, 2000, Budget(1000, 2000), [&](int) {
      auto start = Clock::now();
      status = connection.Send(request).status;
      ms.push_back(MsSince(start));
    });
    if (status != 304) {
      Row(figure, size_, "answered " + std::to_string(status), "-", "-", "< 1 ms", true, false);
      return;
    }
    double p50 = Median(ms);
    Row(figure, size_, Ms(p50), "-", "-", "< 1 ms", true, p50 < 1);
  }

  // Payments on one repair after another, beside the floor: a record as
  // large as the changed repair (sealed: its nonce, tag and length added)
  // appended and flushed in the same folder. The two alternate, one of
  // each per round, because a flush's cost swings with what the rest of
  // the machine writes (a flush that must wait for the file system's own
  // journal takes a whole 4 ms tick): measured apart, the two would meet
  // different disks.
  void OneChange() {
    Progress(size_, "one change against append+fdatasync");
    HttpConnection connection(till_.port());
    const size_t stride = ids_.size() / 97 + 1;
    size_t next = 0;
    auto nextPayment = [&] {
      const std::string& id = ids_[(next++ * stride) % ids_.size()];
      return PostRequest(till_.port(), PaymentPath(id), kPayment);
    };
    HttpAnswer first = connection.Send(nextPayment());
    if (first.status != 200) {
      throw std::runtime_error("a payment was answered " + std::to_string(first.status));
    }
    AppendFloor floor(folder_ + "/Quorel Repair/bench-floor.journal", first.bodyBytes + 32);
    std::vector<double> change, floorMs;
    Repeat(15, 300, Budget(4000, 8000), [&](int) {
      floorMs.push_back(floor.Run());
      const std::string request = nextPayment();
      auto start = Clock::now();
      HttpAnswer answer = connection.Send(request);
      change.push_back(MsSince(start));
      if (answer.status != 200) {
        throw std::runtime_error("a payment was answered " + std::to_string(answer.status));
      }
    });
    double c = Median(change), f = Median(floorMs);
    Row("one change (payment), p50", size_, Ms(c), "append+fdatasync " + Ms(f), Times(c / f),
        "<= 2x", true, c <= 2 * f);
    c = Percentile(change, 0.9);
    f = Percentile(floorMs, 0.9);
    Row("one change (payment), p90", size_, Ms(c), "append+fdatasync " + Ms(f), Times(c / f), "-",
        false, false);
  }

  // Changes per second from `clients` clients, each on its own connection
  // and its own repairs, sending the next change as soon as one is answered.
  struct Throughput {
    double perSecond;
    long changes;
  };
  Throughput ChangesPerSecond(int clients, std::chrono::milliseconds window) {
    std::vector<std::unique_ptr<HttpConnection>> connections;
    for (int c = 0; c < clients; ++c) {
      connections.push_back(std::make_unique<HttpConnection>(till_.port()));
    }
    std::atomic<long> done{0};
    std::atomic<bool> failed{false};
    std::vector<Clock::time_point> last(static_cast<size_t>(clients));
    const auto start = Clock::now(), stop = start + window;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        try {
          for (size_t i = 0; Clock::now() < stop; ++i) {
            const std::string& id =
                ids_[(i * 131 + static_cast<size_t>(c) * 7919 + 13) % ids_.size()];
            if (connections[static_cast<size_t>(c)]
                    ->Send(PostRequest(till_.port(), PaymentPath(id), kPayment))
                    .status != 200) {
              failed = true;
              return;
            }
            ++done;
            last[static_cast<size_t>(c)] = Clock::now();
          }
        } catch (const std::exception& e) {
          std::fprintf(stderr, "client %d: %s\n", c, e.what());
          failed = true;
        }
      });
    }
    for (std::thread& t : threads) t.join();
    if (failed) throw std::runtime_error("a concurrent change failed");
    const auto end = *std::max_element(last.begin(), last.end());
    return {static_cast<double>(done) / std::chrono::duration<double>(end - start).count(),
            done.load()};
  }

  void Concurrent() {
    Progress(size_, "8 clients against 1");
    const auto window = Budget(2000, 4000);
    double one = ChangesPerSecond(1, window).perSecond;
    const double tillBefore = till_.CpuSeconds(), clientsBefore = OwnCpuSeconds();
    Throughput eight = ChangesPerSecond(8, window);
    const double tillPerChange = (till_.CpuSeconds() - tillBefore) / eight.changes;
    const double clientsPerChange = (OwnCpuSeconds() - clientsBefore) / eight.changes;
    Row("changes/s, 8 clients against 1", size_, PerSecond(eight.perSecond),
        "1 client " + PerSecond(one), Times(eight.perSecond / one), ">= 4x", true,
        eight.perSecond >= 4 * one);
    // What the processors alone allow: every core busy with nothing but
    // these changes. The kernel's own threads (the disk's, the network's)
    // are not counted, so the true ceiling is lower still.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const double ceiling = cores / (tillPerChange + clientsPerChange);
    Row("changes/s, 8 clients: ceiling from processor time", size_, PerSecond(ceiling),
        "till " + Format("%.0f us", tillPerChange * 1e6) + " + clients " +
            Format("%.0f us", clientsPerChange * 1e6) + " a change, " + std::to_string(cores) +
            " cores",
        Times(ceiling / one), "-", false, false);
  }

  const Options& options_;
  const int size_;
  const std::string folder_;
  TillProcess till_;
  std::string list_, listType_, nginxPath_;
  std::vector<std::string> ids_;
};

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--program") {
      o.program = value();
    } else if (arg == "--data") {
      o.data = value();
    } else if (arg == "--nginx-port") {
      o.nginxPort = std::stoi(value());
    } else if (arg == "--nginx-root") {
      o.nginxRoot = value();
    } else if (arg == "--launcher") {
      o.launcher = value();
    } else if (arg == "--quick") {
      o.quick = true;
    } else {
      o.sizes.push_back(std::stoi(arg));
    }
  }
  const bool withNginx = !o.nginxRoot.empty() && o.nginxPort > 0;
  const bool underWine = !o.launcher.empty();
  if (o.program.empty() || o.data.empty() || withNginx == underWine || o.sizes.empty()) {
    throw std::runtime_error(
        "usage: quorel-bench --program P --data D (--nginx-port N --nginx-root R | --launcher L) "
        "[--quick] size...");
  }
  return o;
}

}  // namespace
}  // namespace quorel::bench

int main(int argc, char** argv) {
  using namespace quorel::bench;
  try {
    Options options = ParseOptions(argc, argv);
    for (int size : options.sizes) SizeBench(options, size).Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench: %s\n", e.what());
    return 2;
  }
  return 0;
}
