// The sync worker's schedule: a run at start, runs on request that coalesce
// while one is in flight, and a ticker that never bursts.
#include "sync/sync_worker.h"

#include <gtest/gtest.h>

#include <atomic>

namespace quorel {
namespace {

using namespace std::chrono_literals;

// Polls until `done` holds or about five seconds pass.
template <typename Done>
bool Eventually(Done done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

TEST(SyncWorkerTest, RunsAtStartAndOnRequest) {
  std::atomic<int> runs{0};
  SyncWorker worker([&] { ++runs; }, 1h);
  worker.Start();
  EXPECT_TRUE(Eventually([&] { return runs == 1; }));
  worker.RequestRun();
  EXPECT_TRUE(Eventually([&] { return runs == 2; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(runs, 2);
}

TEST(SyncWorkerTest, ARequestWhileARunWouldDoNothingIsDropped) {
  std::atomic<int> runs{0};
  std::atomic<bool> idle{true};
  SyncWorker worker([&] { ++runs; }, 1h, [&] { return idle.load(); });
  worker.Start();
  EXPECT_TRUE(Eventually([&] { return runs == 1; }));
  worker.RequestRun();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(runs, 1);
  idle = false;
  worker.RequestRun();
  EXPECT_TRUE(Eventually([&] { return runs == 2; }));
}

TEST(SyncWorkerTest, RequestsDuringARunCauseExactlyOneMore) {
  std::mutex gate;
  std::atomic<int> runs{0};
  std::atomic<bool> inRun{false};
  SyncWorker worker(
      [&] {
        inRun = true;
        std::lock_guard<std::mutex> hold(gate);
        ++runs;
        inRun = false;
      },
      1h);
  gate.lock();
  worker.Start();
  ASSERT_TRUE(Eventually([&] { return inRun.load(); }));
  for (int i = 0; i < 1000; ++i) worker.RequestRun();
  gate.unlock();
  EXPECT_TRUE(Eventually([&] { return runs == 2; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(runs, 2);
}

TEST(SyncWorkerTest, TicksWithoutBurstingAfterASlowRun) {
  using Clock = std::chrono::steady_clock;
  std::mutex mu;
  std::vector<Clock::time_point> starts;
  Clock::time_point slowEnd;
  constexpr auto kPeriod = 50ms;
  SyncWorker worker(
      [&] {
        std::unique_lock<std::mutex> lock(mu);
        starts.push_back(Clock::now());
        if (starts.size() != 2) return;
        // The second run outlasts six periods.
        lock.unlock();
        std::this_thread::sleep_for(6 * kPeriod);
        lock.lock();
        slowEnd = Clock::now();
      },
      kPeriod);
  worker.Start();
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> lock(mu);
    return starts.size() >= 4;
  }));
  std::lock_guard<std::mutex> lock(mu);
  // The ticks missed during the slow run are served by one run right after
  // it; the next waits for the next period. A burst would start several runs
  // within one period of the slow run's end.
  int withinOnePeriod = 0;
  for (const Clock::time_point& start : starts) {
    if (start >= slowEnd && start < slowEnd + kPeriod) ++withinOnePeriod;
  }
  EXPECT_LE(withinOnePeriod, 2);
  EXPECT_GE(starts[2], slowEnd);
  EXPECT_LT(starts[2] - slowEnd, 1s);
}

}  // namespace
}  // namespace quorel
