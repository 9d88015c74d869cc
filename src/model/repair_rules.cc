// The rules of a repair's changes; see repair_rules.h.
#include "model/repair_rules.h"

#include <algorithm>
#include <charconv>

#include "model/record_fields.h"
#include "model/vocabulary.h"

namespace quorel {

void ApplyPatch(Repair& r, const RepairPatch& patch) {
  // patch.named holds the keys the request gave. Rows not marked patchable are skipped even when
  // named, so a body naming "status" or "amountPaid" changes nothing.
  for (const Field<Repair>& field : kRepairFields) {
    if (!field.patchable() ||
        std::find(patch.named.begin(), patch.named.end(), field.key) == patch.named.end()) {
      continue;
    }
    // The whole member is assigned. A named field given an empty value, or an absent list or
    // number, is therefore cleared.
    std::visit([&](auto member) { r.*member = patch.values.*member; }, field.member);
  }
}

void ApplyStatus(Repair& r, const StatusChange& change, const std::string& now) {
  r.status = change.status;
  r.statusChangedAt = now;
  // Other statuses leave any earlier reason as it is.
  if (change.status == kNotRepaired) r.notRepairedReason = change.reason;
  // The customer's code is needed only while the device is in the shop.
  if (change.status == kPickedUp) r.passcode.clear();
}

void ApplyPayment(Repair& r, const PaymentChange& body, const std::string& now,
                  const std::function<std::string()>& newId) {
  // A sum that would take the total paid outside the 64-bit range is refused
  // rather than wrapped into a wrong amount.
  int64_t amount = 0, total = 0;
  if (body.paid) {
    // A new total becomes the difference from what is paid now. With 300 paid, paid=500 records
    // +200 as a correction, and paid=300 records nothing.
    if (__builtin_sub_overflow(*body.paid, r.amountPaid, &amount)) return;
  } else if (body.amount) {
    amount = *body.amount;
  }
  // total only checks for overflow; amountPaid itself is not changed here. RecomputeAmountPaid
  // derives it from the lines.
  if (amount == 0 || __builtin_add_overflow(r.amountPaid, amount, &total)) return;
  if (!r.payments) r.payments.emplace();
  // newId is called only when a line is actually added.
  r.payments->push_back(Payment{newId(), amount, now, body.note, body.method,
                                body.paid ? std::string(kCorrectionKind) : std::string()});
}

void ApplyCost(Repair& r, Cost cost, std::string id, std::string now) {
  cost.id = std::move(id);
  cost.addedAt = std::move(now);
  if (!r.costs) r.costs.emplace();
  r.costs->push_back(std::move(cost));
}

void RecomputeAmountPaid(Repair& repair) {
  int64_t sum = 0;
  if (repair.payments) {
    for (const Payment& p : *repair.payments) {
      if (__builtin_add_overflow(sum, p.amount, &sum)) {
        // A sum that would overflow is clamped to the limit on the side of the payment's sign,
        // instead of wrapping.
        sum = p.amount > 0 ? INT64_MAX : INT64_MIN;
      }
    }
  }
  repair.amountPaid = sum;
}

int64_t ReferenceNumber(std::string_view reference) {
  size_t dash = reference.rfind('-');
  // The number is the digits after the last dash. "ABC-0042" gives 42, while "ABC-", "ABC-12x" or
  // a reference with no dash give 0. At most 18 digits always fit in int64_t.
  std::string_view digits = dash == std::string_view::npos ? "" : reference.substr(dash + 1);
  if (digits.empty() || digits.size() > 18 ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return 0;
  }
  int64_t number = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), number);
  return number;
}

}  // namespace quorel
