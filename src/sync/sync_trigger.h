// SyncTrigger: how the API asks for a sync run after a change.
//
// The server calls RequestRun once the answer to a changing request has been
// written. Implementations must return at once and never block the caller.
// Thread-safety: RequestRun may be called from any thread.
#pragma once

namespace quorel {

class SyncTrigger {
 public:
  virtual ~SyncTrigger() = default;
  virtual void RequestRun() = 0;
};

}  // namespace quorel
