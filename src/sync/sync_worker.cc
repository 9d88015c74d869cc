// The sync's single worker thread; see sync_worker.h.
#include "sync/sync_worker.h"

namespace quorel {

SyncWorker::SyncWorker(std::function<void()> run, std::chrono::milliseconds period,
                       std::function<bool()> idle)
    : run_(std::move(run)), period_(period), idle_(std::move(idle)) {}

// stopping_ is set under the lock, so the wait's predicate cannot miss it; join waits for any run
// in flight.
SyncWorker::~SyncWorker() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SyncWorker::Start() {
  thread_ = std::thread([this] { loop(); });
}

void SyncWorker::RequestRun() {
  // A request made while idle_ says nothing would happen is dropped here, before the lock is
  // taken.
  if (idle_ && idle_()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    requested_ = true;
  }
  wake_.notify_one();
}

void SyncWorker::loop() {
  using Clock = std::chrono::steady_clock;
  // The first tick falls one period after the start, counted before the first run.
  Clock::time_point nextTick = Clock::now() + period_;
  run_();
  std::unique_lock<std::mutex> lock(mu_);
  while (!stopping_) {
    wake_.wait_until(lock, nextTick, [&] { return stopping_ || requested_; });
    if (stopping_) break;
    Clock::time_point now = Clock::now();
    // Woken with no request before the tick: wait again.
    if (!requested_ && now < nextTick) continue;
    // Example: period 60 s, tick due at 60, run ends at 185; the tick moves to 240.
    if (now >= nextTick) {
      // Ticks missed during a long run collapse into this one.
      while (nextTick <= now) nextTick += period_;
    }
    requested_ = false;
    // The lock is released during the run, so RequestRun never waits; a request made meanwhile
    // leaves requested_ set for exactly one more run.
    lock.unlock();
    run_();
    lock.lock();
  }
}

}  // namespace quorel
