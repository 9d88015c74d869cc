// Reading JSON that comes from outside: request bodies and the state file.
//
// ParseFirstValue reads only the first JSON value of a text and refuses
// nesting deeper than kMaxJSONDepth, so no input can exhaust the stack.
// The body readers never fail: a missing key, null, or a value of the wrong
// type leaves that field empty and every other key is still taken; an empty
// or invalid body gives an empty record. The one exception is a payment's
// method and note, which say where money went: one the till cannot take
// is refused rather than dropped. Thread-safe: no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/records.h"
#include "model/repair_rules.h"

namespace quorel {

using JSON = nlohmann::json;

// Deeper nesting than this counts as invalid JSON.
inline constexpr int kMaxJSONDepth = 1000;

// The first JSON value of `text` (whatever follows it is ignored), or none
// when the text does not start with a valid value within the depth limit.
// Invalid UTF-8 and unpaired escaped surrogates read as U+FFFD.
std::optional<JSON> ParseFirstValue(std::string_view text);

// The integer written exactly (no fraction, no exponent) and within the
// signed 64-bit range, or none.
std::optional<int64_t> ExactInt(const JSON& value);

// Field readers over a parsed object (any other value reads as empty).
std::string TextField(const JSON& object, const char* key);
int64_t IntField(const JSON& object, const char* key);
// Absent or null: none. A value of the wrong type counts as given with 0.
std::optional<int64_t> OptionalIntField(const JSON& object, const char* key);
bool BoolField(const JSON& object, const char* key);

Repair ReadRepairBody(std::string_view body);
Settings ReadSettingsBody(std::string_view body);
Cost ReadCostBody(std::string_view body);
StatusChange ReadStatusBody(std::string_view body);
// A payment body: "paid" (a new total) or "amount", "method" and "note".
// When `refusal` is not empty the body is refused and `change` means
// nothing: "UNKNOWN_METHOD" for a method (null and "" are none) that is not
// one of kPaymentMethods, "BAD_NOTE" for a note (null is none) that is not
// a text or is longer than kPaymentNoteMaxLength characters.
struct PaymentReading {
  PaymentChange change;
  std::string_view refusal;
};
PaymentReading ReadPaymentBody(std::string_view body);
// A patch body: the patchable fields it gives as strings (texts), lists
// of texts, numbers or null (whole numbers and lists); any other body, key
// or value type changes nothing.
RepairPatch ReadPatchBody(std::string_view body);

// Same readers on an already parsed value.
Repair RepairFromJSON(const JSON& value);
Settings SettingsFromJSON(const JSON& value);
Cost CostFromJSON(const JSON& value);

}  // namespace quorel
