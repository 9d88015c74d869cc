// The rules of the changes to one repair; see repair_changes.h.
#include "store/repair_changes.h"

#include <cmath>

#include "store/record_fields.h"

namespace quorel {

namespace {

// A whole number given in a patch: null clears it; a number is taken as
// double precision, then cut toward zero; a value outside the 64-bit range
// cannot be meant and leaves it unchanged, as does any other type.
void PatchWholeNumber(std::optional<int64_t>& member, const JSON& value) {
  if (value.is_null()) {
    member.reset();
  } else if (value.is_number()) {
    double whole = std::trunc(value.get<double>());
    if (whole >= -9223372036854775808.0 && whole < 9223372036854775808.0) {
      member = static_cast<int64_t>(whole);
    }
  }
}

// A list of texts given in a patch: null or an empty list clears it; the
// texts of an array are kept in order, anything else in it dropped.
void PatchTextList(TextList& member, const JSON& value) {
  if (value.is_null()) {
    member.reset();
  } else if (value.is_array()) {
    std::vector<std::string> texts;
    for (const JSON& item : value) {
      if (item.is_string()) texts.push_back(item.get<std::string>());
    }
    if (texts.empty()) {
      member.reset();
    } else {
      member = std::move(texts);
    }
  }
}

}  // namespace

void applyPatch(Repair& r, const JSON& patch) {
  if (!patch.is_object()) return;
  for (const Field<Repair>& field : kRepairFields) {
    if (!field.patchable()) continue;
    auto it = patch.find(field.key);
    if (it == patch.end()) continue;
    if (auto* text = std::get_if<std::string Repair::*>(&field.member)) {
      if (it->is_string()) r.*(*text) = it->get<std::string>();
    } else if (auto* number = std::get_if<std::optional<int64_t> Repair::*>(&field.member)) {
      PatchWholeNumber(r.*(*number), *it);
    } else if (auto* list = std::get_if<TextList Repair::*>(&field.member)) {
      PatchTextList(r.*(*list), *it);
    }
  }
}

void applyStatus(Repair& r, const StatusChange& change, const std::string& now) {
  r.status = change.status;
  r.statusChangedAt = now;
  if (change.status == "NOT_REPAIRED") r.notRepairedReason = change.reason;
  // The customer's code is needed only while the device is in the shop.
  if (change.status == "PICKED_UP") r.passcode.clear();
}

void applyPayment(Repair& r, const PaymentChange& body, const std::string& now,
                  const std::function<std::string()>& newId) {
  // A sum that would take the total paid outside the 64-bit range is refused
  // rather than wrapped into a wrong amount.
  int64_t amount = 0, total = 0;
  if (body.paid) {
    if (__builtin_sub_overflow(*body.paid, r.amountPaid, &amount)) return;
  } else if (body.amount) {
    amount = *body.amount;
  }
  if (amount == 0 || __builtin_add_overflow(r.amountPaid, amount, &total)) return;
  if (!r.payments) r.payments.emplace();
  r.payments->push_back(Payment{newId(), amount, now, ""});
}

void applyCost(Repair& r, Cost cost, std::string id) {
  cost.id = std::move(id);
  if (!r.costs) r.costs.emplace();
  r.costs->push_back(std::move(cost));
}

}  // namespace quorel
