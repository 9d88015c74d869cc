// RecordFacts: what the service reads out of a record's JSON to keep beside
// it, so the owner's list, search and figures are answered by the database
// without reading every record: for a repair its creation time, status,
// price, amount paid, the text searched, and its payment lines by day.
//
// Read with the till's own lenient record reader: a field of the wrong type
// reads as empty, as the till would read it. Plain functions, thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorel::cloud {

struct PaymentFact {
  std::string id;
  std::string day;  // "YYYY-MM-DD" of its receivedAt
  int64_t amount = 0;
};

struct RecordFacts {
  std::string updatedAt;  // "" when the record has none
  bool deleted = false;   // the record's own soft-delete mark
  std::string createdAt;
  std::string status;
  std::optional<int64_t> price;
  int64_t amountPaid = 0;
  std::string search;  // lower-case, the searched fields one per line
  std::vector<PaymentFact> payments;
};

// The facts of a record of `kind` written as `data`; only "repair" records
// have more than their updatedAt.
RecordFacts ReadRecordFacts(std::string_view kind, std::string_view data);

// `text` with its ASCII letters in lower case, as searched texts are kept.
std::string SearchFolded(std::string_view text);

}  // namespace quorel::cloud
