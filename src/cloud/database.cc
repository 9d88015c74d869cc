// One libpq connection; see database.h.
#include "cloud/database.h"

#include <libpq-fe.h>

#include <charconv>

namespace quorel::cloud {

// PQclear does nothing with a null result, so a Rows built from a failed call still destroys
// without harm.
void Rows::Clear(pg_result* result) { PQclear(result); }

int Rows::size() const { return PQntuples(result_.get()); }

bool Rows::IsNull(int row, int column) const {
  return PQgetisnull(result_.get(), row, column) != 0;
}

// The view points into the PGresult, so it is valid only while this Rows lives; its length comes
// from PQgetlength, not from a terminating NUL.
std::string_view Rows::Text(int row, int column) const {
  return std::string_view(PQgetvalue(result_.get(), row, column),
                          static_cast<size_t>(PQgetlength(result_.get(), row, column)));
}

long long Rows::Int(int row, int column) const {
  std::string_view text = Text(row, column);
  long long value = 0;
  // A text that is not a number, such as NULL's empty text, leaves value at 0; a leading number
  // followed by other characters, such as "12x", gives 12.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

Database::Database(const std::string& connectionString) {
  connection_ = PQconnectdb(connectionString.c_str());
  // PQconnectdb returns a connection object even when connecting fails, so it is finished here
  // before throwing; the error is marked as a lost connection.
  if (PQstatus(connection_) != CONNECTION_OK) {
    std::string message = PQerrorMessage(connection_);
    PQfinish(connection_);
    connection_ = nullptr;
    throw DatabaseError("cannot connect to the database: " + message, "08001", true);
  }
  // Texts go in and out as UTF-8 whatever the server's own setting, and a
  // statement never waits on a lock for ever.
  PQsetClientEncoding(connection_, "UTF8");
  Execute("SET lock_timeout = '30s'");
  Execute("SET client_min_messages = warning");
}

Database::~Database() {
  if (connection_) PQfinish(connection_);
}

// PQstatus turns bad once libpq has seen the connection break, which is what the pool and
// WithConnection check before reusing a connection.
bool Database::healthy() const { return connection_ && PQstatus(connection_) == CONNECTION_OK; }

void Database::ExecuteScript(const char* sql) {
  PGresult* result = PQexec(connection_, sql);
  // Rows takes ownership first, so the result is cleared on every path, the throw included.
  Rows rows(result);
  if (result && PQresultStatus(result) == PGRES_COMMAND_OK) return;
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  throw DatabaseError(PQerrorMessage(connection_), state ? state : "",
                      PQstatus(connection_) != CONNECTION_OK);
}

Rows Database::Execute(std::string_view sql, const std::vector<Param>& params) {
  std::vector<const char*> values;
  std::vector<int> lengths;
  values.reserve(params.size());
  lengths.reserve(params.size());
  for (const Param& p : params) {
    // A null pointer is how libpq receives SQL NULL; its length is then ignored.
    values.push_back(p ? p->c_str() : nullptr);
    lengths.push_back(p ? static_cast<int>(p->size()) : 0);
  }
  // Copied because a string_view need not end in a NUL, which PQexecParams requires.
  const std::string text(sql);
  // No parameter types, so the server infers them (hence the casts such as $1::bigint); null
  // formats and result format 0 mean text both ways.
  PGresult* result = PQexecParams(connection_, text.c_str(), static_cast<int>(params.size()),
                                  nullptr, values.data(), lengths.data(), nullptr, 0);
  Rows rows(result);
  // A null result, as when memory runs out, is treated like a fatal error.
  const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return rows;
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const bool lost = PQstatus(connection_) != CONNECTION_OK;
  // Class 08 is a connection exception; 57P01-57P03 the server going away.
  std::string sqlState = state ? state : "";
  // For example "57P01" matches the "57P0" prefix and counts as lost, while "40001" is not lost
  // and is retryable by InTransaction.
  throw DatabaseError(PQerrorMessage(connection_), sqlState,
                      lost || sqlState.rfind("08", 0) == 0 || sqlState.rfind("57P0", 0) == 0);
}

}  // namespace quorel::cloud
