// Strict decoding of the state file's JSON, and of journal records in the
// same shape, read event by event straight into the records: no generic
// JSON tree is built, and nesting deeper than kMaxJSONDepth is refused
// without recursion.
//
// Unlike a request body, a single value of the wrong type anywhere rejects
// the whole text, so a damaged file is never half taken; so do invalid JSON,
// invalid UTF-8, an integer that is not exact or does not fit in 64 bits, and
// anything but white space after the value. Missing keys and nulls leave
// fields empty (not the defaults of a fresh installation); unknown keys are
// skipped whatever they hold. A key given twice counts with its later value
// only, even when the earlier one had the wrong type.
//
// An outbox entry keeps only its kind and local id. Older files also give
// each entry its record's deleted flag and a full copy of the record as
// "data": the flag must be a boolean and the copy an object or null, and
// neither is kept.
//
// Thread-safe: no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/records.h"
#include "storage/state.h"

namespace quorel {

// One decoded document: a whole state, or one journal record holding only
// the parts of the state one change replaced. A key absent from the
// document, or given as null, stays absent here, except in the outbox.
struct StateChange {
  std::optional<int64_t> number;  // "n": a journal record's number
  // The fields replaced whole (kStateFields) that the document gives, in
  // `whole`; its collections stay empty.
  StateFieldSet replaced = 0;
  State whole;
  // "repairs": id -> repair, in document order; a repeated id keeps its
  // first place and its later value.
  std::vector<std::pair<std::string, Repair>> repairs;
  // "outbox": key -> entry, ordered as the repairs; none (null in the
  // document): the entry was removed.
  std::vector<std::pair<std::string, std::optional<OutboxItem>>> outbox;

  // The value of the field `member` when the document gives it.
  template <typename T>
  std::optional<T> Given(T State::*member) const {
    if (!(replaced & StateFieldBit(StateFieldIndex(member)))) return std::nullopt;
    return whole.*member;
  }
};
// Refuses a document that is not an object.
std::optional<StateChange> DecodeStateChange(std::string_view json);

// The whole state: missing "repairs" and "outbox" become empty maps, and an
// outbox entry given as null an empty entry. Each repair is kept as the
// store keeps it as soon as it is read, with its key as its id. "n" is an unknown key here,
// and a document of just null reads as one with no keys.
std::optional<State> DecodeState(std::string_view json);

// One repair, as its record's JSON object (the form the store keeps).
std::optional<Repair> DecodeRepair(std::string_view json);

}  // namespace quorel
