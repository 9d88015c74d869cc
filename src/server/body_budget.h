// BodyBudget: how many bytes the bodies of the requests being read may hold
// in memory, all connections together.
//
// Each limit on one request (its body at most 16 MiB) leaves the sum open:
// many clients sending large bodies at once would hold the product of both.
// A request takes its share before its body is buffered (its whole length
// when it names one, each chunk as it comes) and gives it back once it has
// been answered or dropped; a request whose share does not fit is refused
// at once. Requests without a body never take any, so the status and the
// list are still answered while the budget is spent.
//
// Thread-safe.
#pragma once

#include <atomic>
#include <cstddef>

namespace quorel {

class BodyBudget {
 public:
  explicit BodyBudget(size_t bytes) : bytes_(bytes) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // Takes `bytes` from the budget; false, taking nothing, when fewer are
  // left.
  bool Take(size_t bytes) {
    size_t taken = taken_.load();
    do {
      if (bytes > bytes_ - taken) return false;
    } while (!taken_.compare_exchange_weak(taken, taken + bytes));
    return true;
  }
  // Gives back `bytes` that Take took.
  void Give(size_t bytes) { taken_.fetch_sub(bytes); }
  size_t taken() const { return taken_.load(); }

 private:
  const size_t bytes_;
  std::atomic<size_t> taken_{0};
};

}  // namespace quorel
