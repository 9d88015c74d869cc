// Database: one connection to PostgreSQL through libpq, and the results of
// its statements.
//
// Every statement goes through Execute with its values as parameters
// (PQexecParams), never spliced into the text. A failure throws
// DatabaseError with the server's SQLSTATE, so callers can tell a
// conflict worth retrying (deadlock, serialization) from a lost
// connection. A Database owns its PGconn; a Rows owns its PGresult.
// Neither is thread-safe: one thread uses a connection at a time (the
// ConnectionPool hands them out).
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct pg_conn;
struct pg_result;

namespace quorel::cloud {

class DatabaseError : public std::runtime_error {
 public:
  DatabaseError(const std::string& message, std::string sqlState, bool connectionLost)
      : std::runtime_error(message),
        sqlState_(std::move(sqlState)),
        connectionLost_(connectionLost) {}
  const std::string& sqlState() const { return sqlState_; }
  // The connection is gone: the statement's outcome is unknown, and the
  // connection cannot be used again.
  bool connectionLost() const { return connectionLost_; }
  // A deadlock or a serialization failure: the same transaction may be
  // tried again.
  bool retryable() const { return sqlState_ == "40001" || sqlState_ == "40P01"; }

 private:
  std::string sqlState_;
  bool connectionLost_;
};

// A statement's parameter: text, or SQL NULL.
using Param = std::optional<std::string>;

// The rows a statement returned, every value as text.
class Rows {
 public:
  explicit Rows(pg_result* result) : result_(result, &Clear) {}
  int size() const;
  bool IsNull(int row, int column) const;
  // "" for NULL.
  std::string_view Text(int row, int column) const;
  long long Int(int row, int column) const;
  bool Bool(int row, int column) const { return Text(row, column) == "t"; }

 private:
  static void Clear(pg_result* result);
  std::unique_ptr<pg_result, void (*)(pg_result*)> result_;
};

class Database {
 public:
  // Connects with a libpq connection string (empty: libpq's defaults and
  // environment). Throws DatabaseError when it cannot.
  explicit Database(const std::string& connectionString);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  Rows Execute(std::string_view sql, const std::vector<Param>& params = {});
  // Several statements in one fixed text of the program's own (the
  // schema's steps); never with anything that came from outside.
  void ExecuteScript(const char* sql);
  // Whether the connection still looks usable.
  bool healthy() const;

 private:
  pg_conn* connection_ = nullptr;
};

// Runs `work` inside BEGIN ... COMMIT, rolling back when it throws. A
// deadlock or serialization failure runs it again, a few times.
template <typename Work>
auto InTransaction(Database& db, Work&& work) {
  for (int attempt = 1;; ++attempt) {
    db.Execute("BEGIN");
    try {
      if constexpr (std::is_void_v<decltype(work())>) {
        work();
        db.Execute("COMMIT");
        return;
      } else {
        auto result = work();
        db.Execute("COMMIT");
        return result;
      }
    } catch (const DatabaseError& error) {
      if (error.connectionLost()) throw;
      try {
        db.Execute("ROLLBACK");
      } catch (const DatabaseError&) {
        throw error;
      }
      if (!error.retryable() || attempt >= 5) throw;
    } catch (...) {
      try {
        db.Execute("ROLLBACK");
      } catch (const DatabaseError&) {
      }
      throw;
    }
  }
}

}  // namespace quorel::cloud
