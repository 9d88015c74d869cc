// SyncWorker: the one thread that runs the sync.
//
// It runs once at start, then once every period (60 seconds in the till),
// and once more after any RequestRun. Requests that arrive while a run is in
// flight cause exactly one more run after it; a tick that falls due during a
// run is served right after it and further ticks due meanwhile are dropped,
// so a slow run never causes a burst. However many changes arrive, there is
// one thread. RequestRun never blocks. Destruction stops the thread after the
// run in flight, if any.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "sync/sync_trigger.h"

namespace quorel {

class SyncWorker : public SyncTrigger {
 public:
  // `idle`, when given, tells that a run would do nothing now: a request
  // made then is dropped (the periodic runs go on).
  explicit SyncWorker(std::function<void()> run,
                      std::chrono::milliseconds period = std::chrono::seconds(60),
                      std::function<bool()> idle = {});
  ~SyncWorker() override;
  SyncWorker(const SyncWorker&) = delete;
  SyncWorker& operator=(const SyncWorker&) = delete;

  // Starts the thread, which runs at once.
  void Start();
  void RequestRun() override;

 private:
  void loop();

  const std::function<void()> run_;
  const std::chrono::milliseconds period_;
  const std::function<bool()> idle_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool requested_ = false;  // guarded by mu_
  bool stopping_ = false;   // guarded by mu_
  std::thread thread_;
};

}  // namespace quorel
