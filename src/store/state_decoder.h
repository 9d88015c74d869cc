// Strict reading of the state file's JSON: unlike a request body, a single
// value of the wrong type rejects the whole text, so a damaged file is never
// half taken. Missing keys and nulls leave fields empty (not the defaults of
// a fresh installation); missing "repairs" and "outbox" become empty maps.
// Thread-safe: no shared state.
#pragma once

#include <optional>
#include <string_view>

#include "store/store.h"

namespace quorel {

std::optional<State> DecodeState(std::string_view json);

}  // namespace quorel
