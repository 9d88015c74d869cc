// Benchmark: the cost of one change (a payment on one repair) with 1,000,
// 10,000 and 100,000 repairs in the till, next to the floor it cannot beat:
// sealing and durably writing the same number of bytes, measured in the same
// run. Prints both and their ratio.
//
// Usage: quorel-bench [folder]   (default: a fresh folder under /tmp)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "crypto/state_cipher.h"
#include "platform/file_system.h"
#include "store/ids.h"
#include "store/state_file.h"
#include "store/store.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string kPrint(64, 'b');

// A repair shaped like a real one (about 660 bytes of JSON).
quorel::Repair SampleRepair(int n) {
  quorel::Repair r;
  r.id = quorel::newID();
  r.reference = "TR-" + std::to_string(1001 + n);
  r.deviceModel = "Samsung Galaxy A52";
  r.issue = "Écran cassé";
  r.issue2 = "Batterie";
  r.customerName = "Client numéro " + std::to_string(n);
  r.customerPhone = "0550 12 34 56";
  r.technicianName = "Karim";
  r.notes = "Rayures au dos, coque fournie par le client";
  r.price = 9000;
  r.status = "IN_PROGRESS";
  r.costs = std::vector<quorel::Cost>{{quorel::newID(), "Écran AMOLED", 4500}};
  r.payments = std::vector<quorel::Payment>{{quorel::newID(), 2000, "2026-12-01T10:00:00Z", ""}};
  r.amountPaid = 2000;
  r.createdAt = quorel::FormatISO(std::chrono::system_clock::time_point{} +
                                  std::chrono::seconds(1700000000 + n));
  r.statusChangedAt = r.updatedAt = r.createdAt;
  return r;
}

// Loads a prepared state, saves through a real state file.
class PreparedState : public quorel::Persistence {
 public:
  PreparedState(quorel::State state, const std::string& folder)
      : state_(std::move(state)), file_(folder, kPrint) {}
  std::optional<quorel::State> Load() override { return std::move(state_); }
  bool Save(std::string_view json) override {
    lastSize = json.size();
    return file_.Save(json);
  }
  size_t lastSize = 0;

 private:
  quorel::State state_;
  quorel::StateFile file_;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path folder = argc > 1 ? std::filesystem::path(argv[1])
                                          : std::filesystem::temp_directory_path() / "quorel-bench";
  std::filesystem::create_directories(folder);
  quorel::FileSystem& fs = quorel::DefaultFileSystem();

  std::printf("%10s %14s %14s %8s %12s\n", "repairs", "change (ms)", "floor (ms)", "ratio",
              "state bytes");
  for (int count : {1000, 10000, 100000}) {
    quorel::State state;
    state.settings = quorel::DefaultSettings();
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) {
      quorel::Repair r = SampleRepair(i);
      ids.push_back(r.id);
      state.repairs.emplace(r.id, std::move(r));
    }
    state.seq = count;
    auto persistence = std::make_unique<PreparedState>(std::move(state), folder.string());
    PreparedState* prepared = persistence.get();
    quorel::Store store(std::move(persistence));

    const int rounds = count >= 100000 ? 7 : 21;
    std::vector<double> change, floor;
    for (int i = 0; i < rounds; ++i) {
      auto start = Clock::now();
      store.UpdateRepair(ids[static_cast<size_t>(i) % ids.size()], [](quorel::Repair& r) {
        r.payments->push_back({quorel::newID(), 100, quorel::nowISO(), ""});
      });
      change.push_back(Ms(Clock::now() - start));

      // The floor: seal and durably replace a file of the same size.
      std::string bytes(prepared->lastSize, 'x');
      std::string tmp = (folder / "floor.tmp").string(), dst = (folder / "floor").string();
      start = Clock::now();
      auto sealed = quorel::encrypt(kPrint, bytes);
      fs.WriteDurably(tmp, std::get<std::string>(sealed), 0600);
      fs.Rename(tmp, dst);
      fs.SyncFolder(folder.string());
      floor.push_back(Ms(Clock::now() - start));
    }
    double c = Median(change), f = Median(floor);
    std::printf("%10d %14.2f %14.2f %8.2f %12zu\n", count, c, f, c / f, prepared->lastSize);
    std::fflush(stdout);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
