// SingleInstance: one copy of the till per login session.
//
// The first copy holds an exclusive lock on "quorel-repair.lock" in the
// session's runtime folder ($XDG_RUNTIME_DIR, else /tmp/quorel-repair-<uid>,
// created owner-only) for as long as it runs. Once its window exists it also
// listens on "quorel-repair.sock" beside the lock; a second copy connects
// there to ask for the window to be raised, then ends. Another user, or
// another runtime folder, runs independently. On Windows the first copy holds
// the named mutex "Local\QuorelRepair.SingleInstance" of the logon session
// instead, and a second copy finds the window titled "Quorel Repair" itself
// (FindWindowW), restores it when minimised and brings it forward; there is
// no socket and no runtime folder.
//
// DataFolderLock: one till per data folder, whatever the session. The till
// holds an exclusive lock on "data.lock" beside "data.enc", taken before the
// state file is read and kept until the process ends, so two tills never
// write over each other's file. On Windows the lock is the file opened shared
// with no one.
//
// Not thread-safe: used by the main thread only.
#pragma once

#include <memory>
#include <string>

namespace quorel {

// The session's runtime folder for the lock and the socket (created 0700
// when it is the fallback); empty when the fallback is not this user's own.
std::string RuntimeFolder();

class SingleInstance {
 public:
  // The lock, or null when another copy of this session holds it.
  static std::unique_ptr<SingleInstance> Acquire(const std::string& folder);
  // Asks the first copy to raise its window. False when nothing answered
  // (for instance while the first copy has no window yet).
  static bool AskFirstCopyToRaise(const std::string& folder);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Starts listening for raise requests; the listening socket, or -1. The
  // caller's event loop accepts on it and calls ServeRaiseRequest.
  int ListenForRaiseRequests();
  // Accepts one waiting connection and reads its request; true when it
  // asked for the window to be raised.
  bool ServeRaiseRequest();

 private:
  SingleInstance(std::string folder, int lockFd) : folder_(std::move(folder)), lockFd_(lockFd) {}

  const std::string folder_;
  const int lockFd_;
  int listenFd_ = -1;
};

class DataFolderLock {
 public:
  // The lock on `folder`, or null when another process holds it. When the
  // lock file cannot be opened (a read-only folder, where no till can write
  // either) the till runs without it.
  static std::unique_ptr<DataFolderLock> Acquire(const std::string& folder);

  ~DataFolderLock();
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;

 private:
  explicit DataFolderLock(int fd) : fd_(fd) {}

  const int fd_;  // -1 when running without the lock
};

}  // namespace quorel
