// Reading the account's data back; see shop_reads.h.
#include "cloud/shop_reads.h"

#include "cloud/change_store.h"
#include "cloud/repair_facts.h"
#include "json/json_reader.h"
#include "json/json_writer.h"

namespace quorel::cloud {
namespace {

// A PostgreSQL to_char format giving UTC times to the second, with the literal T and Z of ISO
// 8601.
constexpr char kTimeFormat[] = "YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"";
// Statuses of a repair no longer in the shop's hands, or ready to go.
constexpr char kNotOpen[] = "('COMPLETED','PICKED_UP','NOT_REPAIRED')";

// Writes `key` and its colon, with a comma first unless the key opens its object or array, so
// callers never track whether a member came before.
void Key(std::string& out, std::string_view key) {
  if (out.back() != '{' && out.back() != '[') out.push_back(',');
  AppendJSONString(out, key);
  out.push_back(':');
}

// The store name from a till's settings JSON. A till with no settings, or with settings that do
// not parse, answers an empty name.
std::string StoreName(std::string_view settings) {
  if (settings.empty()) return "";
  std::optional<JSON> value = ParseFirstValue(settings);
  return value ? SettingsFromJSON(*value).storeName : "";
}

// A LIKE pattern that finds `text` anywhere, its own wildcards taken
// literally.
std::string ContainsPattern(std::string_view text) {
  // For example, "50%_A" becomes "%50\%\_a%": folded like the kept search text, with each wildcard
  // and backslash escaped by the backslash LIKE uses by default.
  std::string pattern = "%";
  for (char c : SearchFolded(text)) {
    if (c == '%' || c == '_' || c == '\\') pattern.push_back('\\');
    pattern.push_back(c);
  }
  pattern.push_back('%');
  return pattern;
}

// The figures of one row of the summary: its query's columns 1 to 4.
void AppendFigures(std::string& out, const Rows& rows, int row, int first) {
  // Sums are numeric in the database, so they never wrap; written as the
  // whole numbers they are.
  Key(out, "cashReceived");
  // The database's text of each figure goes in unquoted, as a JSON number.
  out.append(rows.Text(row, first));
  Key(out, "openRepairs");
  out.append(rows.Text(row, first + 1));
  Key(out, "waitingPickup");
  out.append(rows.Text(row, first + 2));
  Key(out, "balanceOwed");
  out.append(rows.Text(row, first + 3));
}

}  // namespace

// The most recently seen till comes first, with ties broken by id so the order is stable. A till
// with null settings is read as "" and so has an empty store name.
std::string TillsJSON(Database& db, int64_t account) {
  Rows rows = db.Execute(
      "SELECT fingerprint, to_char(first_seen AT TIME ZONE 'UTC', $2),"
      " to_char(last_seen AT TIME ZONE 'UTC', $2), coalesce(settings, '')"
      " FROM tills WHERE account_id = $1 ORDER BY last_seen DESC, id",
      {std::to_string(account), kTimeFormat});
  std::string out = "{\"tills\":[";
  for (int i = 0; i < rows.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.push_back('{');
    Key(out, "fingerprint");
    AppendJSONString(out, rows.Text(i, 0));
    Key(out, "firstSeen");
    AppendJSONString(out, rows.Text(i, 1));
    Key(out, "lastSeen");
    AppendJSONString(out, rows.Text(i, 2));
    Key(out, "storeName");
    AppendJSONString(out, StoreName(rows.Text(i, 3)));
    out.push_back('}');
  }
  out.append("]}");
  return out;
}

std::string RepairsJSON(Database& db, int64_t account, const RepairQuery& query) {
  std::string beforeTime, beforeId;
  // The cursor is the "createdAt|localId" of a page's last row. Without a bar both parts stay
  // empty and the newest page is read.
  if (const size_t bar = query.before.find('|'); bar != std::string::npos) {
    beforeTime = query.before.substr(0, bar);
    beforeId = query.before.substr(bar + 1);
  }
  // Keyset paging: only rows strictly before the cursor's (created_at, local_id) in the list's
  // descending order, compared as bytes. An empty search or an empty cursor turns its condition
  // off.
  Rows rows = db.Execute(
      "SELECT r.data, t.fingerprint, r.created_at, r.local_id"
      " FROM records r JOIN tills t ON t.account_id = r.account_id AND t.id = r.till_id"
      " WHERE r.account_id = $1 AND r.kind = 'repair' AND NOT r.deleted"
      " AND ($2 = '' OR r.search LIKE $2)"
      " AND ($3 = '' OR (r.created_at, r.local_id) < ($3 COLLATE \"C\", $4 COLLATE \"C\"))"
      " ORDER BY r.created_at DESC, r.local_id DESC LIMIT $5",
      {std::to_string(account), query.search.empty() ? "" : ContainsPattern(query.search),
       beforeTime, beforeId, std::to_string(query.limit)});
  std::string out = "{";
  Key(out, "next");
  // A cursor is given only when the page came back full, so a full last page leads to one more,
  // empty, page.
  if (rows.size() == query.limit && rows.size() > 0) {
    const int last = rows.size() - 1;
    AppendJSONString(out, std::string(rows.Text(last, 2)) + "|" + std::string(rows.Text(last, 3)));
  } else {
    out.append("null");
  }
  Key(out, "repairs");
  out.push_back('[');
  for (int i = 0; i < rows.size(); ++i) {
    if (i > 0) out.push_back(',');
    std::optional<JSON> value = ParseFirstValue(rows.Text(i, 0));
    // A record that does not parse is written as an empty repair, still followed by its till.
    Repair repair = value ? RepairFromJSON(*value) : Repair{};
    // The device's code stays with the till: the owner's view never shows it.
    repair.passcode.clear();
    AppendRepair(out, repair);
    out.pop_back();  // the record's closing brace: its till follows
    Key(out, "till");
    AppendJSONString(out, rows.Text(i, 1));
    out.push_back('}');
  }
  out.append("]}");
  return out;
}

// Each figure's subquery is tied to the row's till t. Where t.id is null the till condition holds
// for every row, so the same SQL yields the account's total.
std::string SummaryJSON(Database& db, int64_t account, const std::string& day) {
  // One row per till, then the account's whole (the till's id null).
  const std::string figures =
      std::string(
          "coalesce((SELECT sum(p.amount::numeric) FROM payments p WHERE p.account_id = $1"
          "   AND p.received_day = $2 AND (t.id IS NULL OR p.till_id = t.id)), 0),"
          " (SELECT count(*) FROM records r WHERE r.account_id = $1 AND r.kind = 'repair'"
          "   AND NOT r.deleted AND (t.id IS NULL OR r.till_id = t.id) AND r.status NOT IN ") +
      kNotOpen +
      "),"
      " (SELECT count(*) FROM records r WHERE r.account_id = $1 AND r.kind = 'repair'"
      "   AND NOT r.deleted AND (t.id IS NULL OR r.till_id = t.id) AND r.status = 'COMPLETED'),"
      " coalesce((SELECT sum(greatest(coalesce(r.price, 0)::numeric - r.amount_paid, 0))"
      "   FROM records r WHERE r.account_id = $1 AND r.kind = 'repair' AND NOT r.deleted"
      "   AND (t.id IS NULL OR r.till_id = t.id)), 0)";
  // The added null row sorts after every till with NULLS LAST, so the total is the last row. A
  // repair counts as open when its status is outside kNotOpen, and a null status fails NOT IN. The
  // balance owed floors price minus paid at zero, with a missing price read as 0: price 100 and
  // paid 30 add 70, while paid 120 adds 0.
  Rows rows =
      db.Execute("SELECT t.fingerprint, coalesce(t.settings, ''), " + figures +
                     " FROM (SELECT id, fingerprint, settings FROM tills WHERE account_id = $1"
                     "       UNION ALL SELECT NULL, NULL, NULL) t ORDER BY t.id NULLS LAST",
                 {std::to_string(account), day});
  std::string out = "{";
  Key(out, "day");
  AppendJSONString(out, day);
  Key(out, "tills");
  out.push_back('[');
  // Every row but the last is a till. With no tills this is 0 and only the total is written.
  const int tills = rows.size() - 1;
  for (int i = 0; i < tills; ++i) {
    if (i > 0) out.push_back(',');
    out.push_back('{');
    Key(out, "fingerprint");
    AppendJSONString(out, rows.Text(i, 0));
    Key(out, "storeName");
    AppendJSONString(out, StoreName(rows.Text(i, 1)));
    AppendFigures(out, rows, i, 2);
    out.push_back('}');
  }
  out.push_back(']');
  Key(out, "total");
  out.push_back('{');
  AppendFigures(out, rows, tills, 2);
  out.append("}}");
  return out;
}

std::optional<std::string> PullJSON(Database& db, int64_t account, const std::string& fingerprint,
                                    const std::string& from) {
  const std::string accountId = std::to_string(account);
  Rows source = db.Execute("SELECT id FROM tills WHERE account_id = $1 AND fingerprint = $2",
                           {accountId, from});
  // An unknown `from` answers none before anything is written.
  if (source.size() == 0) return std::nullopt;
  const std::string sourceId(source.Text(0, 0));
  const int64_t asking = SeeTill(db, account, fingerprint);
  // SeeTill's answer is used as the asking till's id. A till pulling its own records gets no
  // restored_from pointing at itself; any other till is marked as restored from `from`, which puts
  // `from` into that till's own lineage.
  if (std::to_string(asking) != sourceId) {
    db.Execute("UPDATE tills SET restored_from = $3 WHERE account_id = $1 AND id = $2",
               {accountId, std::to_string(asking), sourceId});
  }
  // The tills whose records `from` holds: itself, the one it was restored
  // from, and so on, a bounded number of steps back.
  const char* lineage =
      "WITH RECURSIVE lineage (id, depth) AS ("
      "  SELECT $2::bigint, 0"
      "  UNION ALL SELECT t.restored_from, l.depth + 1 FROM lineage l"
      "  JOIN tills t ON t.account_id = $1 AND t.id = l.id"
      "  WHERE t.restored_from IS NOT NULL AND l.depth < 16) ";
  // The settings come from the nearest till in the lineage that has any, starting with `from`
  // itself. The depth check ends the walk after sixteen steps back, so a chain that loops on
  // itself still ends.
  Rows settings = db.Execute(std::string(lineage) +
                                 "SELECT t.settings FROM lineage l JOIN tills t"
                                 " ON t.account_id = $1 AND t.id = l.id"
                                 " WHERE t.settings IS NOT NULL ORDER BY l.depth LIMIT 1",
                             {accountId, sourceId});
  // A record is sent when any lineage till has a change_log entry for its kind and local id. Its
  // current row is sent, deleted ones included with their flag, so the pulling till also learns of
  // deletions.
  Rows records =
      db.Execute(std::string(lineage) +
                     "SELECT r.kind, r.local_id, r.data, r.deleted FROM records r"
                     " WHERE r.account_id = $1 AND EXISTS (SELECT 1 FROM change_log c"
                     "   WHERE c.account_id = $1 AND c.till_id IN (SELECT id FROM lineage)"
                     "   AND c.kind = r.kind AND c.local_id = r.local_id)"
                     " ORDER BY r.kind, r.local_id",
                 {accountId, sourceId});
  Rows now = db.Execute(
      "SELECT to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"')");

  std::string out;
  out.reserve(64 + static_cast<size_t>(records.size()) * 700);
  out.append("{\"changes\":[");
  // Writes one change as a till's outbox does. `data` is already JSON and goes in as it is.
  auto change = [&](std::string_view kind, std::string_view localId, std::string_view data,
                    bool deleted) {
    if (out.back() != '[') out.push_back(',');
    out.push_back('{');
    Key(out, "kind");
    AppendJSONString(out, kind);
    Key(out, "localId");
    AppendJSONString(out, localId);
    Key(out, "data");
    out.append(data);
    Key(out, "deleted");
    AppendJSONBool(out, deleted);
    out.push_back('}');
  };
  // Settings come first, under their own kind with the local id "main". When no till in the
  // lineage has settings, none are sent.
  if (settings.size() > 0) change(kSettingsKind, "main", settings.Text(0, 0), false);
  for (int i = 0; i < records.size(); ++i) {
    change(records.Text(i, 0), records.Text(i, 1), records.Text(i, 2), records.Bool(i, 3));
  }
  out.append("],");
  AppendJSONString(out, "serverTime");
  out.push_back(':');
  AppendJSONString(out, now.Text(0, 0));
  out.push_back('}');
  return out;
}

}  // namespace quorel::cloud
