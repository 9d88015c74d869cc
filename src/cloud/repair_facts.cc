// Reading a record's facts; see repair_facts.h.
#include "cloud/repair_facts.h"

#include "json/json_reader.h"

namespace quorel::cloud {

// Only the bytes A to Z change, so multi-byte UTF-8 text such as Arabic passes through as it is.
std::string SearchFolded(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

RecordFacts ReadRecordFacts(std::string_view kind, std::string_view data) {
  RecordFacts facts;
  std::optional<JSON> value = ParseFirstValue(data);
  // Data that does not parse, or a value that is not an object, gives empty facts.
  if (!value || !value->is_object()) return facts;
  facts.updatedAt = TextField(*value, "updatedAt");
  if (kind != "repair") return facts;
  const Repair repair = RepairFromJSON(*value);
  facts.deleted = repair.deleted;
  facts.createdAt = repair.createdAt;
  facts.status = repair.status;
  facts.price = repair.price;
  facts.amountPaid = repair.amountPaid;
  // Each non-empty searched field is kept folded and ended by a newline, so one pattern is matched
  // against a single text holding all of them.
  for (const std::string* field :
       {&repair.reference, &repair.customerName, &repair.customerPhone, &repair.deviceModel,
        &repair.imei, &repair.issue, &repair.issue2, &repair.issue3}) {
    if (field->empty()) continue;
    facts.search.append(SearchFolded(*field)).push_back('\n');
  }
  if (repair.payments) {
    for (const Payment& payment : *repair.payments) {
      // The day is the first ten characters of receivedAt, its YYYY-MM-DD part; a shorter value is
      // kept whole.
      facts.payments.push_back({payment.id, payment.receivedAt.substr(0, 10), payment.amount});
    }
  }
  return facts;
}

}  // namespace quorel::cloud
