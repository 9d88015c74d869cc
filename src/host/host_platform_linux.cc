// The host's Linux dealings; see host_platform.h.
#include <pthread.h>

#include <csignal>
#include <string>

#include "host/host_platform.h"
#include "platform/environment.h"

namespace quorel {
namespace {

sigset_t StopSignals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  return stop;
}

}  // namespace

void PrepareStopRequests() {
  // Blocked before any thread starts, so that every thread inherits the
  // mask; the headless wait or the window's loop takes them.
  sigset_t stop = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

void JoinConsole() {}

void WaitForStopRequest() {
  sigset_t stop = StopSignals();
  int received = 0;
  sigwait(&stop, &received);
}

bool NoDisplayNamed() {
  return EnvironmentVariable("DISPLAY").empty() && EnvironmentVariable("WAYLAND_DISPLAY").empty();
}

void BecomeDpiAware() {}

std::string TempFolder() {
  std::string folder = EnvironmentVariable("TMPDIR");
  return folder.empty() ? "/tmp" : folder;
}

}  // namespace quorel
