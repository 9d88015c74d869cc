// ConnectionPool: the database connections the serving threads share.
//
// Holds up to a fixed number of connections, opened when first needed. A
// request takes one with Acquire for its whole work and gives it back when
// its Lease ends; a lease whose connection failed is told so (Discard), and
// the connection is closed instead of given back, so a restarted database
// is met with fresh connections. When every connection is in use, Acquire
// waits, up to a limit. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cloud/database.h"

namespace quorel::cloud {

class ConnectionPool {
 public:
  class Lease {
   public:
    Lease(ConnectionPool& pool, std::unique_ptr<Database> db) : pool_(&pool), db_(std::move(db)) {}
    ~Lease();
    Lease(Lease&& other) noexcept
        : pool_(std::exchange(other.pool_, nullptr)), db_(std::move(other.db_)) {}
    Lease& operator=(Lease&&) = delete;
    Database& operator*() const { return *db_; }
    Database* operator->() const { return db_.get(); }
    // The connection is not to be used again.
    void Discard() { db_.reset(); }

   private:
    ConnectionPool* pool_;
    std::unique_ptr<Database> db_;
  };

  // Thrown by Acquire when no connection comes free in time.
  struct Busy {};

  ConnectionPool(std::string connectionString, size_t size,
                 std::chrono::milliseconds wait = std::chrono::seconds(10));

  // A connection for the caller alone; throws DatabaseError when a new one
  // cannot be opened, Busy when none comes free in time.
  Lease Acquire();

 private:
  void giveBack(std::unique_ptr<Database> db);

  const std::string connectionString_;
  const size_t size_;
  const std::chrono::milliseconds wait_;
  std::mutex mu_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<Database>> idle_;  // guarded by mu_
  size_t leased_ = 0;                            // guarded by mu_
};

// Runs `work` with a connection from `pool`; when the connection is lost
// meanwhile, the connection is dropped and the error passed on.
template <typename Work>
auto WithConnection(ConnectionPool& pool, Work&& work) {
  ConnectionPool::Lease lease = pool.Acquire();
  try {
    return work(*lease);
  } catch (const DatabaseError& error) {
    if (error.connectionLost() || !lease->healthy()) lease.Discard();
    throw;
  }
}

}  // namespace quorel::cloud
