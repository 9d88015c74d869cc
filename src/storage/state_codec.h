// Writing the state and applying a decoded change to it, both driven by
// the table of the state's fields (state.h).
//
// A snapshot is written from a StateCapture: the state's fields replaced
// whole, copied, and the repairs' kept texts and the outbox entries as
// they stood, so that it can be written outside the store's lock. The
// text is the state file's JSON: every field in table order, those marked
// so left out when empty. Thread-safe: no shared state.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "storage/state.h"
#include "storage/state_decoder.h"

namespace quorel {

struct StateCapture {
  State whole;  // the fields replaced whole; its collections stay empty
  std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> repairs;
  std::vector<std::pair<std::string, OutboxItem>> outbox;
};

StateCapture CaptureState(const State& state);
std::string StateJSON(const StateCapture& capture);

// Appends the JSON of `field`'s value in `state`; the field is one replaced
// whole.
void AppendWholeField(std::string& out, const StateField& field, const State& state);

// Replaces, in `state`, every part that `change` holds.
void ApplyChange(State& state, StateChange&& change);

}  // namespace quorel
