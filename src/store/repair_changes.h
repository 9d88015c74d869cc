// The rules of the changes a request makes to one repair: the patch, a
// status change, a payment and a cost line. Each runs inside
// Store::UpdateRepair, under the store's lock, on a copy of the stored
// repair, with the store's clock and identifiers; none calls the store.
// Thread-safety: plain functions over the repair they are given.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "store/json_reader.h"
#include "store/records.h"

namespace quorel {

// Takes the text fields the counter fills when given as strings, the
// accessories as a list of texts, and the price and warranty days (null
// clears them; a number gives its integer part). Ignores every other key.
void applyPatch(Repair& repair, const JSON& patch);
// Stamps the change of status with `now`; a device picked up forgets its
// passcode.
void applyStatus(Repair& repair, const StatusChange& change, const std::string& now);
// Appends the payment the change amounts to (none for 0), received `now`,
// with an id from `newId`.
void applyPayment(Repair& repair, const PaymentChange& change, const std::string& now,
                  const std::function<std::string()>& newId);
// Appends the cost line under `id`.
void applyCost(Repair& repair, Cost cost, std::string id);

}  // namespace quorel
