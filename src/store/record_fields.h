// Which JSON key fills which field of each record, written once for both
// ways of reading: the lenient request-body reader and the strict state-file
// reader. `In` decides what a missing or mistyped value does; it provides
// Text, Int, OptionalInt and Bool (object, key), TextValue (value) and
// List<T> (object, key, read one element).
#pragma once

#include "store/json_reader.h"
#include "store/records.h"

namespace quorel {

template <typename In>
Cost ReadCost(In& in, const JSON& v) {
  return Cost{in.Text(v, "id"), in.Text(v, "label"), in.Int(v, "amount")};
}

template <typename In>
Payment ReadPayment(In& in, const JSON& v) {
  return Payment{in.Text(v, "id"), in.Int(v, "amount"), in.Text(v, "receivedAt"),
                 in.Text(v, "note")};
}

template <typename In>
Repair ReadRepair(In& in, const JSON& v) {
  Repair r;
  r.id = in.Text(v, "id");
  r.reference = in.Text(v, "reference");
  r.deviceModel = in.Text(v, "deviceModel");
  r.issue = in.Text(v, "issue");
  r.issue2 = in.Text(v, "issue2");
  r.issue3 = in.Text(v, "issue3");
  r.customerName = in.Text(v, "customerName");
  r.customerPhone = in.Text(v, "customerPhone");
  r.technicianName = in.Text(v, "technicianName");
  r.notes = in.Text(v, "notes");
  r.price = in.OptionalInt(v, "price");
  r.amountPaid = in.Int(v, "amountPaid");
  r.status = in.Text(v, "status");
  r.notRepairedReason = in.Text(v, "notRepairedReason");
  r.costs = in.template List<Cost>(v, "costs", [&](const JSON& e) { return ReadCost(in, e); });
  r.payments =
      in.template List<Payment>(v, "payments", [&](const JSON& e) { return ReadPayment(in, e); });
  r.createdAt = in.Text(v, "createdAt");
  r.statusChangedAt = in.Text(v, "statusChangedAt");
  r.updatedAt = in.Text(v, "updatedAt");
  r.deleted = in.Bool(v, "deleted");
  return r;
}

template <typename In>
Settings ReadSettings(In& in, const JSON& v) {
  auto text = [&](const JSON& e) { return in.TextValue(e); };
  Settings s;
  s.storeName = in.Text(v, "storeName");
  s.phone = in.Text(v, "phone");
  s.address = in.Text(v, "address");
  s.refPrefix = in.Text(v, "refPrefix");
  s.deviceModels = in.template List<std::string>(v, "deviceModels", text);
  s.issuePresets = in.template List<std::string>(v, "issuePresets", text);
  s.technicians = in.template List<std::string>(v, "technicians", text);
  s.lang = in.Text(v, "lang");
  return s;
}

}  // namespace quorel
