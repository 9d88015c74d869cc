// Making, listing, revoking and recognising accounts; see accounts.h.
#include "cloud/accounts.h"

#include <stdexcept>

#include "crypto/primitives.h"
#include "platform/text.h"

namespace quorel::cloud {
namespace {

// Thirty-two random bytes give 64 hex characters, so a token is "qc_" plus 64 characters, 67 in
// all.
constexpr size_t kTokenBytes = 32;
constexpr std::string_view kTokenPrefix = "qc_";
// Timestamps as the API writes them.
constexpr char kTimeFormat[] = "YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"";

}  // namespace

std::string NewToken() {
  unsigned char bytes[kTokenBytes];
  // NewToken runs before the INSERT in CreateAccount, so when the random source fails the
  // exception leaves no account row behind.
  if (!RandomBytes(bytes, sizeof bytes)) throw std::runtime_error("no random bytes");
  return std::string(kTokenPrefix) + Hex(bytes);
}

// The hash is unsalted, so the same token always gives the same hex: AccountForToken finds an
// account by equality, and the rate limiter can key on the hash instead of the token.
std::string TokenHash(std::string_view token) { return Hex(Sha256(token)); }

NewAccount CreateAccount(Database& db, const std::string& name) {
  NewAccount account;
  account.token = NewToken();
  // RETURNING id gives the new row's id at row 0, column 0 without a second query.
  Rows rows = db.Execute("INSERT INTO accounts (name, token_sha256) VALUES ($1, $2) RETURNING id",
                         {name, TokenHash(account.token)});
  account.id = rows.Int(0, 0);
  return account;
}

std::vector<AccountRow> ListAccounts(Database& db) {
  // The time format is passed once as $1 and used twice. coalesce turns a NULL revoked_at into '',
  // which AccountRow reads as active. The correlated count gives 0 for an account with no tills.
  Rows rows = db.Execute(
      "SELECT a.id, a.name, to_char(a.created_at AT TIME ZONE 'UTC', $1),"
      " coalesce(to_char(a.revoked_at AT TIME ZONE 'UTC', $1), ''),"
      " (SELECT count(*) FROM tills t WHERE t.account_id = a.id)"
      " FROM accounts a ORDER BY a.id",
      {kTimeFormat});
  std::vector<AccountRow> list;
  for (int i = 0; i < rows.size(); ++i) {
    list.push_back({rows.Int(i, 0), std::string(rows.Text(i, 1)), std::string(rows.Text(i, 2)),
                    std::string(rows.Text(i, 3)), rows.Int(i, 4)});
  }
  return list;
}

bool RevokeAccount(Database& db, int64_t id) {
  // coalesce keeps the first revocation time: revoking twice returns true both times and leaves
  // revoked_at where it was.
  Rows rows = db.Execute(
      "UPDATE accounts SET revoked_at = coalesce(revoked_at, now()) WHERE id = $1 RETURNING id",
      {std::to_string(id)});
  return rows.size() > 0;
}

std::optional<int64_t> AccountForToken(Database& db, std::string_view token) {
  // A missing or empty token is refused without a query.
  if (token.empty()) return std::nullopt;
  // The revoked_at filter is what stops a revoked token; the account's rows stay in place.
  Rows rows = db.Execute("SELECT id FROM accounts WHERE token_sha256 = $1 AND revoked_at IS NULL",
                         {TokenHash(token)});
  if (rows.size() == 0) return std::nullopt;
  return rows.Int(0, 0);
}

}  // namespace quorel::cloud
