// Persistences for store tests that never fold changes into a snapshot:
// NoSnapshots answers the snapshot calls (never wanted, never written), so a
// test persistence writes only Load and Append; KeptState hands a given
// state to the store and keeps every change without writing it anywhere.
// Each is used by one store at a time, from the store's own calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/store.h"

namespace quorel {

class NoSnapshots : public Persistence {
 public:
  bool WantsSnapshot() const override { return false; }
  void BeginSnapshot() override {}
  bool WriteSnapshot(std::string_view) override { return false; }
  bool InstallSnapshot(bool) override { return false; }
};

class KeptState : public NoSnapshots {
 public:
  explicit KeptState(State state) : state_(std::move(state)) {}
  std::optional<State> Load() override { return std::move(state_); }
  bool Append(const std::vector<std::string>&) override { return true; }

 private:
  std::optional<State> state_;
};

}  // namespace quorel
