// TillProcess: the real till, started headless on a benchmark's data folder
// the way a shop starts it, and stopped the way the system stops it.
//
// Start runs the program with LOCALAPPDATA set to the folder, its own
// runtime folder (so it never meets another till of this session), no
// cloud token and no display, and waits for the address it prints on its
// first line. Its standard error goes to a log file beside the data. Stop
// sends SIGTERM and waits for it to end (SIGKILL after 10 seconds); the
// destructor stops a till still running, and the system sends it SIGTERM
// if the benchmark itself ends first.
//
// With a launcher (scripts/wine-run.sh), the program is a Windows build
// started through it in the Wine prefix <folder>/wineprefix, whose user's
// local application-data folder holds the data (Wine sets LOCALAPPDATA
// itself); resident memory is not read then.
//
// The object owns the child process. Not thread-safe.
#pragma once

#include <sys/types.h>
#include <string>

namespace quorel::bench {

class TillProcess {
 public:
  TillProcess(std::string program, std::string folder, std::string launcher = "");
  ~TillProcess();
  TillProcess(const TillProcess&) = delete;
  TillProcess& operator=(const TillProcess&) = delete;

  // Starts the till and returns once it has printed its address; throws
  // std::runtime_error when it ends or stays silent instead.
  void Start();
  void Stop();

  int port() const { return port_; }
  // The resident memory of the running till (VmRSS), in bytes.
  size_t ResidentBytes() const;
  // The processor time the running till has used so far, user and system
  // together, in seconds.
  double CpuSeconds() const;

 private:
  const std::string program_;
  const std::string folder_;
  const std::string launcher_;
  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  int port_ = 0;
};

}  // namespace quorel::bench
