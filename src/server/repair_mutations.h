// The changes one request makes to one repair: the patch, a status change,
// a payment and a cost line. Each runs inside Store::UpdateRepair, under the
// store's lock, and calls no store operation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/json_reader.h"
#include "store/records.h"

namespace quorel {

struct StatusBody {
  std::string status;
  std::string reason;
};

// The client states either the new total paid or one sum received.
struct PaymentBody {
  std::optional<int64_t> paid;
  std::optional<int64_t> amount;
};

StatusBody ReadStatusBody(std::string_view body);
PaymentBody ReadPaymentBody(std::string_view body);
// A patch body as a JSON object; anything else reads as an empty object.
JSON ReadPatchBody(std::string_view body);

// Takes the eight text fields when given as strings, and the price (null
// clears it; a number gives its integer part). Ignores every other key.
void applyPatch(Repair& repair, const JSON& patch);
void applyStatus(Repair& repair, const StatusBody& body);
void applyPayment(Repair& repair, const PaymentBody& body);
void applyCost(Repair& repair, Cost cost);

}  // namespace quorel
