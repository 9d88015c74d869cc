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
  std::atomic<int> runs{0};
  SyncWorker worker(
      [&] {
        // The second run outlasts several periods.
        if (++runs == 2) std::this_thread::sleep_for(250ms);
      },
      50ms);
  worker.Start();
  ASSERT_TRUE(Eventually([&] { return runs >= 2; }));
  std::this_thread::sleep_for(250ms);
  // Ticks missed during the slow run collapse into one; then the period
  // resumes. Roughly: 2 runs, the slow one, one catch-up, then 0-2 more.
  int after = runs;
  EXPECT_GE(after, 3);
  EXPECT_LE(after, 6);
}

}  // namespace
}  // namespace quorel
