// The account's data read back: the owner's view (tills, repairs, the
// day's figures) and a till's records for a pull. Each function answers
// the JSON text of its answer, written by the program's JSON writer, and
// reads only rows of the account it is given.
//
// The owner's repair list leaves out deleted repairs and each device's
// passcode. Plain functions over a connection the caller holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cloud/database.h"

namespace quorel::cloud {

struct RepairQuery {
  std::string search;  // "" for every repair
  int limit = 50;
  std::string before;  // a page's "next" cursor; "" for the newest
};

std::string TillsJSON(Database& db, int64_t account);
std::string RepairsJSON(Database& db, int64_t account, const RepairQuery& query);
// `day` is YYYY-MM-DD.
std::string SummaryJSON(Database& db, int64_t account, const std::string& day);
// The current records of the till `from` (and of the tills it was itself
// restored from), its settings first, in the form a till's outbox sends
// them; none when the account has no such till. The till asking is
// recorded as seen, restored from `from`.
std::optional<std::string> PullJSON(Database& db, int64_t account, const std::string& fingerprint,
                                    const std::string& from);

}  // namespace quorel::cloud
