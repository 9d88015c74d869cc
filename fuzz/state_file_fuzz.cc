// Fuzz target: the state file's plaintext. A text is either refused whole or
// loaded, and a loaded state saved again loads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "store/state_decoder.h"
#include "store/store.h"

namespace {

class Captured : public quorel::Persistence {
 public:
  explicit Captured(std::optional<quorel::State> state) : state_(std::move(state)) {}
  std::optional<quorel::State> Load() override { return std::move(state_); }
  bool Save(std::string_view json) override {
    saved = std::string(json);
    return true;
  }
  std::string saved;

 private:
  std::optional<quorel::State> state_;
};

std::string Resaved(quorel::State state) {
  auto persistence = std::make_unique<Captured>(std::move(state));
  Captured* captured = persistence.get();
  quorel::Store store(std::move(persistence));
  store.SetSyncCursor(store.SyncCursor());
  return captured->saved;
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
