// The rules of a repair's changes: the patch, a status change, a payment and
// a cost line, the amount paid recomputed from the payments, and the number
// a reference ends with. Each change runs inside Store::UpdateRepair, under
// the store's lock, on a copy of the stored repair, with the store's clock
// and identifiers; none calls the store.
// Thread-safety: plain functions over the values they are given.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"

namespace quorel {

// What a patch request changes: the patchable fields it names (keys of
// kRepairFields), each with its new value in `values` (an empty optional
// clears a number or a list).
struct RepairPatch {
  Repair values;
  std::vector<std::string_view> named;
};

// Sets every field the patch names.
void ApplyPatch(Repair& repair, const RepairPatch& patch);
// Stamps the change of status with `now`; a device picked up forgets its
// passcode.
void ApplyStatus(Repair& repair, const StatusChange& change, const std::string& now);
// Appends the payment the change amounts to (none for 0), received `now`,
// with an id from `newId` and the change's method and note. The difference
// a new total makes is marked as a correction (kCorrectionKind).
void ApplyPayment(Repair& repair, const PaymentChange& change, const std::string& now,
                  const std::function<std::string()>& newId);
// Appends the cost line under `id`, added `now`.
void ApplyCost(Repair& repair, Cost cost, std::string id, std::string now);

// Sets the amount paid to the sum of the payments, stopping at the edge of
// the 64-bit range instead of wrapping.
void RecomputeAmountPaid(Repair& repair);

// The digits after a reference's last "-" ("TR-1042" gives 1042); 0 when
// there are none or they do not fit. Orders repairs made within one second.
int64_t ReferenceNumber(std::string_view reference);

}  // namespace quorel
