// Writing a push; see change_store.h.
#include "cloud/change_store.h"

#include <algorithm>
#include <future>
#include <iterator>

#include "cloud/repair_facts.h"
#include "cloud/sql_arrays.h"

namespace quorel::cloud {
namespace {

// Rows per statement: large enough that a backlog of 100k changes is a
// few hundred statements, small enough to keep each statement's
// parameters to a few megabytes.
constexpr size_t kRowsPerStatement = 1000;

// One statement writes a slice of the push: its log rows, then the newest
// version of each record among them, then their payment lines. The
// payments are given for every change; only those of a version that became
// current are kept.
constexpr char kWriteSlice[] = R"sql(
WITH incoming AS (
  -- Keys compare byte by byte, as the tables' columns do, so that their
  -- indexes serve the comparisons below.
  SELECT n, kind COLLATE "C" AS kind, local_id COLLATE "C" AS local_id,
         updated_at COLLATE "C" AS updated_at, deleted, data, created_at, status, price,
         amount_paid, search
  FROM unnest($3::bigint[], $4::text[], $5::text[], $6::text[], $7::boolean[],
              $8::text[], $9::text[], $10::text[], $11::bigint[], $12::bigint[],
              $13::text[])
    AS t(n, kind, local_id, updated_at, deleted, data, created_at, status, price,
         amount_paid, search)
), logged AS (
  INSERT INTO change_log (account_id, till_id, kind, local_id, updated_at, deleted, data,
                          received_at)
  SELECT $1, $2, kind, local_id, updated_at, deleted, data, now() FROM incoming ORDER BY n
), newest AS (
  SELECT DISTINCT ON (kind, local_id) * FROM incoming WHERE kind <> 'setting'
  ORDER BY kind, local_id, updated_at DESC, n DESC
), current AS (
  INSERT INTO records AS r (account_id, kind, local_id, till_id, updated_at, deleted, data,
                            created_at, status, price, amount_paid, search)
  SELECT $1, kind, local_id, $2, updated_at, deleted, data, created_at, status, price,
         amount_paid, search
  FROM newest ORDER BY kind, local_id
  ON CONFLICT (account_id, kind, local_id) DO UPDATE SET
    till_id = excluded.till_id, updated_at = excluded.updated_at, deleted = excluded.deleted,
    data = excluded.data, created_at = excluded.created_at, status = excluded.status,
    price = excluded.price, amount_paid = excluded.amount_paid, search = excluded.search
  WHERE excluded.updated_at > r.updated_at
     OR (excluded.updated_at = r.updated_at
         AND (excluded.data <> r.data OR excluded.deleted <> r.deleted
              OR excluded.till_id <> r.till_id))
  RETURNING kind, local_id, deleted
), cleared AS (
  DELETE FROM payments p USING current c
  WHERE c.kind = 'repair' AND p.account_id = $1 AND p.local_id = c.local_id
)
INSERT INTO payments (account_id, local_id, payment_id, till_id, received_day, amount)
SELECT $1, c.local_id, pl.payment_id, $2, pl.day, pl.amount
FROM unnest($14::bigint[], $15::text[], $16::text[], $17::bigint[])
       AS pl(n, payment_id, day, amount)
JOIN newest w ON w.n = pl.n
JOIN current c ON c.kind = w.kind AND c.local_id = w.local_id AND NOT c.deleted
)sql";

// The array parameters ($3 on) of kWriteSlice for the changes at
// positions [from, to) of `order`.
std::vector<Param> SliceArrays(const PushRequest& push, const std::vector<size_t>& order,
                               size_t from, size_t to) {
  SqlArray n, kind, localId, updatedAt, deleted, data, createdAt, status, price, paid, search,
      paymentN, paymentId, paymentDay, paymentAmount;
  for (size_t k = from; k < to; ++k) {
    const size_t i = order[k];
    const IncomingChange& change = push.changes[i];
    const RecordFacts facts = ReadRecordFacts(change.kind, change.data);
    n.Add(static_cast<int64_t>(i));
    kind.Add(change.kind);
    localId.Add(change.localId);
    updatedAt.Add(facts.updatedAt);
    deleted.Add(change.deleted || facts.deleted);
    data.Add(change.data);
    createdAt.Add(facts.createdAt);
    status.Add(facts.status);
    price.Add(facts.price);
    paid.Add(facts.amountPaid);
    search.Add(facts.search);
    for (const PaymentFact& payment : facts.payments) {
      paymentN.Add(static_cast<int64_t>(i));
      paymentId.Add(payment.id);
      paymentDay.Add(payment.day);
      paymentAmount.Add(payment.amount);
    }
  }
  return {n.Take(),         kind.Take(),       localId.Take(),      updatedAt.Take(),
          deleted.Take(),   data.Take(),       createdAt.Take(),    status.Take(),
          price.Take(),     paid.Take(),       search.Take(),       paymentN.Take(),
          paymentId.Take(), paymentDay.Take(), paymentAmount.Take()};
}

}  // namespace

int64_t SeeTill(Database& db, int64_t account, const std::string& fingerprint) {
  Rows till = db.Execute(
      "INSERT INTO tills (account_id, fingerprint, first_seen, last_seen)"
      " VALUES ($1, $2, now(), now())"
      " ON CONFLICT (account_id, fingerprint) DO UPDATE SET last_seen = now() RETURNING id",
      {std::to_string(account), fingerprint});
  return till.Int(0, 0);
}

std::string StorePush(Database& db, int64_t account, const PushRequest& push) {
  // Ordered by record, each record's versions in the order received.
  std::vector<size_t> order(push.changes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const IncomingChange& x = push.changes[a];
    const IncomingChange& y = push.changes[b];
    return std::tie(x.kind, x.localId) < std::tie(y.kind, y.localId);
  });
  // The settings a till keeps are the last it sent.
  const IncomingChange* settings = nullptr;
  for (const IncomingChange& change : push.changes) {
    if (change.kind == kSettingsKind) settings = &change;
  }

  return InTransaction(db, [&] {
    const std::string accountId = std::to_string(account);
    // A push with nothing in it (what most tills send most minutes) only
    // marks its till as seen: that need not wait for the disk, since a
    // "last seen" lost to a crash is put right by the till's next push.
    if (push.changes.empty()) db.Execute("SET LOCAL synchronous_commit = off");
    const std::string tillId = std::to_string(SeeTill(db, account, push.fingerprint));
    // The next slice's parameters are made while the database writes the
    // current one: on a large push the two take about as long.
    auto prepare = [&](size_t from) {
      return std::async(std::launch::async, [&push, &order, from] {
        return SliceArrays(push, order, from, std::min(order.size(), from + kRowsPerStatement));
      });
    };
    std::future<std::vector<Param>> next;
    if (!order.empty()) next = prepare(0);
    for (size_t from = 0; from < order.size(); from += kRowsPerStatement) {
      std::vector<Param> params = {accountId, tillId};
      std::vector<Param> arrays = next.get();
      if (from + kRowsPerStatement < order.size()) next = prepare(from + kRowsPerStatement);
      params.insert(params.end(), std::make_move_iterator(arrays.begin()),
                    std::make_move_iterator(arrays.end()));
      db.Execute(kWriteSlice, params);
    }
    if (settings) {
      db.Execute("UPDATE tills SET settings = $3 WHERE account_id = $1 AND id = $2",
                 {accountId, tillId, settings->data});
    }
    Rows now = db.Execute(
        "SELECT to_char(clock_timestamp() AT TIME ZONE 'UTC',"
        " 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"')");
    return std::string(now.Text(0, 0));
  });
}

}  // namespace quorel::cloud
