// Fuzz target: the state file's plaintext. A text is either refused whole or
// loaded, and a loaded state written again as a snapshot loads back to the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "store/state_decoder.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<quorel::State> state =
      quorel::DecodeState(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!state) return 0;
  std::string once = Resaved(std::move(*state));
  std::optional<quorel::State> again = quorel::DecodeState(once);
  if (!again || Resaved(std::move(*again)) != once) std::abort();
  return 0;
}
