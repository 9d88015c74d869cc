// Fuzz target: the state file's plaintext, read as a whole state and as a
// journal record. A text is either refused whole or loaded, and a loaded
// state written again as a snapshot loads back to the same bytes. A text
// taken as a journal record is taken as a state too, with the same repairs
// and outbox keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "storage/state_decoder.h"
#include "store/store.h"

namespace {

// Hands the state to the store and takes the snapshot it asks for at once.
class Captured : public quorel::Persistence {
 public:
  Captured(std::optional<quorel::State> state, std::string* saved)
      : state_(std::move(state)), saved_(saved) {}
  std::optional<quorel::State> Load() override { return std::move(state_); }
  bool Append(const std::vector<std::string>&) override { return true; }
  bool WantsSnapshot() const override { return saved_->empty(); }
  void BeginSnapshot() override {}
  bool WriteSnapshot(std::string_view json) override {
    *saved_ = std::string(json);
    return true;
  }
  bool InstallSnapshot(bool keep) override { return keep; }

 private:
  std::optional<quorel::State> state_;
  std::string* saved_;
};

std::string Resaved(quorel::State state) {
  std::string saved;
  {
    // The store waits for its snapshot before it ends.
    quorel::Store store(std::make_unique<Captured>(std::move(state), &saved));
  }
  return saved;
}

// The change holds the repairs and outbox keys the state holds, each once.
bool SameKeys(const quorel::StateChange& change, const quorel::State& state) {
  std::set<std::string> repairs, outbox;
  for (const auto& entry : change.repairs) repairs.insert(entry.first);
  for (const auto& entry : change.outbox) outbox.insert(entry.first);
  auto keysOf = [](const auto& map) {
    std::set<std::string> keys;
    for (const auto& entry : map) keys.insert(entry.first);
    return keys;
  };
  return repairs.size() == change.repairs.size() && outbox.size() == change.outbox.size() &&
         repairs == keysOf(state.repairs) && outbox == keysOf(state.outbox);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<quorel::StateChange> change = quorel::DecodeStateChange(text);
  std::optional<quorel::State> state = quorel::DecodeState(text);
  if (change && (!state || !SameKeys(*change, *state))) std::abort();
  if (!state) return 0;
  std::string once = Resaved(std::move(*state));
  std::optional<quorel::State> again = quorel::DecodeState(once);
  if (!again || Resaved(std::move(*again)) != once) std::abort();
  return 0;
}
