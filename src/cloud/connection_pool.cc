// Sharing database connections; see connection_pool.h.
#include "cloud/connection_pool.h"

namespace quorel::cloud {

// A moved-from lease has no pool and gives nothing back; a discarded lease gives back null, which
// still frees its slot.
ConnectionPool::Lease::~Lease() {
  if (pool_) pool_->giveBack(std::move(db_));
}

ConnectionPool::ConnectionPool(std::string connectionString, size_t size,
                               std::chrono::milliseconds wait)
    : connectionString_(std::move(connectionString)), size_(size), wait_(wait) {}

ConnectionPool::Lease ConnectionPool::Acquire() {
  std::unique_lock lock(mu_);
  if (!freed_.wait_for(lock, wait_, [this] { return !idle_.empty() || leased_ < size_; })) {
    throw Busy{};
  }
  // The slot is counted before unlocking, so callers opening connections at the same time never
  // exceed size_; with size 8 and 8 leased, a ninth caller waits up to wait_, then gets Busy.
  ++leased_;
  if (!idle_.empty()) {
    std::unique_ptr<Database> db = std::move(idle_.back());
    idle_.pop_back();
    return Lease(*this, std::move(db));
  }
  lock.unlock();
  // Opened outside the lock: connecting takes a round trip or more.
  try {
    return Lease(*this, std::make_unique<Database>(connectionString_));
  } catch (...) {
    // Frees the slot reserved above and wakes a waiter before the open failure is passed on.
    giveBack(nullptr);
    throw;
  }
}

void ConnectionPool::giveBack(std::unique_ptr<Database> db) {
  {
    std::lock_guard lock(mu_);
    --leased_;
    if (db && db->healthy()) idle_.push_back(std::move(db));
  }
  freed_.notify_one();
}

}  // namespace quorel::cloud
