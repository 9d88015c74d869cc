// Per-request changes to one repair; see repair_mutations.h.
#include "server/repair_mutations.h"

#include <cmath>

#include "store/ids.h"

namespace quorel {

StatusBody ReadStatusBody(std::string_view body) {
  std::optional<JSON> v = ParseFirstValue(body);
  if (!v) return {};
  return StatusBody{TextField(*v, "status"), TextField(*v, "reason")};
}

PaymentBody ReadPaymentBody(std::string_view body) {
  std::optional<JSON> v = ParseFirstValue(body);
  if (!v) return {};
  return PaymentBody{OptionalIntField(*v, "paid"), OptionalIntField(*v, "amount")};
}

JSON ReadPatchBody(std::string_view body) {
  std::optional<JSON> v = ParseFirstValue(body);
  if (!v || !v->is_object()) return JSON::object();
  return std::move(*v);
}

void applyPatch(Repair& r, const JSON& patch) {
  struct TextKey {
    const char* key;
    std::string Repair::*field;
  };
  static constexpr TextKey kTextKeys[] = {
      {"deviceModel", &Repair::deviceModel},
      {"issue", &Repair::issue},
      {"issue2", &Repair::issue2},
      {"issue3", &Repair::issue3},
      {"customerName", &Repair::customerName},
      {"customerPhone", &Repair::customerPhone},
      {"technicianName", &Repair::technicianName},
      {"notes", &Repair::notes},
  };
  if (!patch.is_object()) return;
  for (const TextKey& k : kTextKeys) {
    auto it = patch.find(k.key);
    if (it != patch.end() && it->is_string()) r.*k.field = it->get<std::string>();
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

void applyStatus(Repair& r, const StatusBody& body) {
  r.status = body.status;
  r.statusChangedAt = nowISO();
  if (body.status == "NOT_REPAIRED") r.notRepairedReason = body.reason;
}

namespace {
void appendPayment(Repair& r, int64_t amount) {
  if (!r.payments) r.payments.emplace();
  Payment p;
  p.id = newID();
  p.amount = amount;
  p.receivedAt = nowISO();
  r.payments->push_back(std::move(p));
}
}  // namespace

void applyPayment(Repair& r, const PaymentBody& body) {
  // A sum that would take the total paid outside the 64-bit range is refused
  // rather than wrapped into a wrong amount.
  int64_t amount = 0, total = 0;
  if (body.paid) {
    if (__builtin_sub_overflow(*body.paid, r.amountPaid, &amount)) return;
  } else if (body.amount) {
    amount = *body.amount;
  }
  if (amount == 0 || __builtin_add_overflow(r.amountPaid, amount, &total)) return;
  appendPayment(r, amount);
}

void applyCost(Repair& r, Cost cost) {
  cost.id = newID();
  if (!r.costs) r.costs.emplace();
  r.costs->push_back(std::move(cost));
}

}  // namespace quorel
