// The host's Linux dealings; see host_platform.h.
#include <pthread.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "host/host_platform.h"

namespace quorel {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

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

void WaitForStopRequest() {
  sigset_t stop = StopSignals();
  int received = 0;
  sigwait(&stop, &received);
}

bool HeadlessRequested() {
  return Env("QUOREL_HEADLESS") == "1" ||
         (Env("DISPLAY").empty() && Env("WAYLAND_DISPLAY").empty());
}

void BecomeDpiAware() {}

std::string TempFolder() {
  std::string folder = Env("TMPDIR");
  return folder.empty() ? "/tmp" : folder;
}

}  // namespace quorel
