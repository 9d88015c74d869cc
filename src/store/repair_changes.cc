// The rules of the changes to one repair; see repair_changes.h.
#include "store/repair_changes.h"

#include <cmath>

#include "store/record_fields.h"

namespace quorel {

void applyPatch(Repair& r, const JSON& patch) {
  if (!patch.is_object()) return;
  for (const Field<Repair>& field : kRepairFields) {
    auto* text = std::get_if<std::string Repair::*>(&field.member);
    if (!field.patchable() || !text) continue;
    auto it = patch.find(field.key);
    if (it != patch.end() && it->is_string()) r.** text = it->get<std::string>();
  }
  auto price = patch.find("price");
  if (price == patch.end()) return;
  if (price->is_null()) {
    r.price.reset();
  } else if (price->is_number()) {
    // Numbers are taken as double precision, then cut toward zero; a value
    // outside the 64-bit range cannot be a price and leaves it unchanged.
    double whole = std::trunc(price->get<double>());
    if (whole >= -9223372036854775808.0 && whole < 9223372036854775808.0) {
      r.price = static_cast<int64_t>(whole);
    }
  }
}

void applyStatus(Repair& r, const StatusChange& change, const std::string& now) {
  r.status = change.status;
  r.statusChangedAt = now;
  if (change.status == "NOT_REPAIRED") r.notRepairedReason = change.reason;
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
