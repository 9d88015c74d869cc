// The one JSON writer of the program: API answers, the state file and the
// sync request all go through it, so they share one set of output rules.
//
// Rules: compact; a record's keys in the order of its table in
// record_fields.h, those marked optional left out when empty; an absent price or list as null; "<",
// ">", "&", U+2028 and U+2029 as \u escapes; control characters escaped; every byte that is not
// part of valid UTF-8 as \ufffd. Functions append to a caller's buffer so large documents are built
// without intermediate copies. Thread-safe: no shared state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/records.h"

namespace quorel {

void AppendJSONString(std::string& out, std::string_view text);
void AppendJSONInt(std::string& out, int64_t value);
void AppendJSONBool(std::string& out, bool value);

void AppendCost(std::string& out, const Cost& cost);
void AppendPayment(std::string& out, const Payment& payment);
void AppendRepair(std::string& out, const Repair& repair);
void AppendSettings(std::string& out, const Settings& settings);
// An outbox entry as the state file keeps it: {"kind":…,"localId":…}.
void AppendOutboxItem(std::string& out, const OutboxItem& item);
// An outbox entry as a sync run sends it, with its record:
// {"kind":…,"localId":…,"data":…,"deleted":…}; `data` is already JSON.
void AppendOutgoingChange(std::string& out, const OutgoingChange& change);

std::string RepairJSON(const Repair& repair);
std::string SettingsJSON(const Settings& settings);

}  // namespace quorel
