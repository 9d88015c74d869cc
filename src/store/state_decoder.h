// Strict reading of the state file's JSON: unlike a request body, a single
// value of the wrong type rejects the whole text, so a damaged file is never
// half taken. Missing keys and nulls leave fields empty (not the defaults of
// a fresh installation); missing "repairs" and "outbox" become empty maps.
// Thread-safe: no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/store.h"

namespace quorel {

// One decoded document: a whole state, or one journal record holding only
// the parts of the state one change replaced. Keys absent from the document
// stay absent here.
struct StateChange {
  std::optional<int64_t> number;                        // "n": a journal record's number
  std::optional<Settings> settings;                     // "settings"
  std::vector<std::pair<std::string, Repair>> repairs;  // "repairs": id -> repair, in order
  std::optional<int64_t> seq;                           // "seq"
  // "outbox": key -> entry; none: the entry was removed.
  std::vector<std::pair<std::string, std::optional<OutboxItem>>> outbox;
  std::optional<std::string> syncCursor;  // "syncCursor"
};

std::optional<StateChange> DecodeStateChange(std::string_view json);
std::optional<State> DecodeState(std::string_view json);

}  // namespace quorel
