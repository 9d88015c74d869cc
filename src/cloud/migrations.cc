// The schema's steps; see migrations.h.
#include "cloud/migrations.h"

#include <string>

namespace quorel::cloud {
namespace {

// Any fixed number: the advisory lock that serialises migrations.
constexpr char kMigrationLock[] = "7301552088431";

// clang-format off
constexpr const char* kSteps[] = {
    // 1: accounts, tills, every version received, the current records and
    // their payment lines.
    R"sql(
CREATE TABLE accounts (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  name text NOT NULL,
  token_sha256 text NOT NULL UNIQUE,
  created_at timestamptz NOT NULL DEFAULT now(),
  revoked_at timestamptz
);
CREATE TABLE tills (
  account_id bigint NOT NULL REFERENCES accounts (id),
  id bigint GENERATED ALWAYS AS IDENTITY,
  fingerprint text COLLATE "C" NOT NULL,
  first_seen timestamptz NOT NULL,
  last_seen timestamptz NOT NULL,
  -- The till's current settings record, JSON; null until it sends one.
  settings text,
  -- The till whose records this one last pulled.
  restored_from bigint,
  PRIMARY KEY (account_id, id),
  UNIQUE (account_id, fingerprint)
);
-- Every version of every record as it was received; rows are only added.
CREATE TABLE change_log (
  account_id bigint NOT NULL,
  id bigint GENERATED ALWAYS AS IDENTITY,
  till_id bigint NOT NULL,
  kind text COLLATE "C" NOT NULL,
  local_id text COLLATE "C" NOT NULL,
  updated_at text COLLATE "C" NOT NULL,
  deleted boolean NOT NULL,
  data text NOT NULL,
  received_at timestamptz NOT NULL,
  PRIMARY KEY (account_id, id)
);
CREATE INDEX change_log_by_till ON change_log (account_id, till_id, kind, local_id);
-- Texts that keys and order compare byte by byte, whatever the database's
-- own collation. The current version of each record of an account: the newest updatedAt,
-- the later received when equal. Settings live with their till instead.
CREATE TABLE records (
  account_id bigint NOT NULL,
  kind text COLLATE "C" NOT NULL,
  local_id text COLLATE "C" NOT NULL,
  till_id bigint NOT NULL,
  updated_at text COLLATE "C" NOT NULL,
  deleted boolean NOT NULL,
  data text NOT NULL,
  -- Read from a repair's data, for the owner's list and figures.
  created_at text COLLATE "C" NOT NULL,
  status text COLLATE "C" NOT NULL,
  price bigint,
  amount_paid bigint NOT NULL,
  search text NOT NULL,
  PRIMARY KEY (account_id, kind, local_id)
);
CREATE INDEX records_newest ON records (account_id, kind, created_at DESC, local_id DESC);
-- The payment lines of the current, not deleted repairs.
CREATE TABLE payments (
  account_id bigint NOT NULL,
  local_id text COLLATE "C" NOT NULL,
  payment_id text NOT NULL,
  till_id bigint NOT NULL,
  received_day text COLLATE "C" NOT NULL,
  amount bigint NOT NULL
);
CREATE INDEX payments_by_day ON payments (account_id, received_day);
CREATE INDEX payments_by_record ON payments (account_id, local_id);
)sql",
    // 2: an index that made each version unique in the change log, briefly
    // part of the schema, goes: every version received is kept.
    R"sql(
DROP INDEX IF EXISTS change_log_versions;
)sql",
};
// clang-format on

}  // namespace

// The length of kSteps, so appending a step raises the version; here 2.
int SchemaVersion() { return static_cast<int>(std::size(kSteps)); }

// Returns 0 when the database already holds every step, which main uses to say nothing.
int Migrate(Database& db) {
  // schema_migrations is made in its own transaction under the lock first, so the per-step
  // transactions below can always read it; a process starting at the same moment waits on the lock
  // until this one commits.
  InTransaction(db, [&] {
    // The transaction-scoped advisory lock is released by COMMIT or ROLLBACK, so it covers exactly
    // one transaction; the value is passed as text, hence the cast.
    db.Execute("SELECT pg_advisory_xact_lock($1::bigint)", {kMigrationLock});
    db.Execute(
        "CREATE TABLE IF NOT EXISTS schema_migrations ("
        " version integer PRIMARY KEY, applied_at timestamptz NOT NULL DEFAULT now())");
  });
  int applied = 0;
  // One transaction per step: a failing step rolls back only itself and its record, earlier steps
  // stay applied, and the next run resumes at the failed step.
  for (int version = 1; version <= SchemaVersion(); ++version) {
    const bool done = InTransaction(db, [&] {
      db.Execute("SELECT pg_advisory_xact_lock($1::bigint)", {kMigrationLock});
      // Checked only after taking the lock: a process that applied this step while this one waited
      // has committed its row by then, so the step is skipped here.
      Rows seen = db.Execute("SELECT 1 FROM schema_migrations WHERE version = $1",
                             {std::to_string(version)});
      if (seen.size() > 0) return false;
      // kSteps is indexed from zero, so version 1 runs kSteps[0]; the script and the INSERT below
      // commit together, so a step is never recorded without its changes.
      db.ExecuteScript(kSteps[version - 1]);
      db.Execute("INSERT INTO schema_migrations (version) VALUES ($1)", {std::to_string(version)});
      return true;
    });
    // Only steps this call ran are counted, not those another process applied meanwhile.
    if (done) ++applied;
  }
  return applied;
}

}  // namespace quorel::cloud
