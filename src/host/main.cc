// Entry point of the till: computes the machine fingerprint, builds the
// store from the state file and the local server, then serves until the
// user stops it.
#include <csignal>
#include <cstdio>
#include <iostream>

#include "fingerprint/fingerprint.h"
#include "server/server.h"
#include "server/static_files.h"
#include "server/ui_files.h"
#include "store/state_file.h"
#include "store/store.h"
#include "sync/sync_trigger.h"

namespace {

constexpr char kStartFailure[] = "Impossible de démarrer Quorel Repair.";

// Stands in until the sync arrives: a requested run does nothing.
class NoSync : public quorel::SyncTrigger {
 public:
  void RequestRun() override {}
};

// Blocks until SIGINT or SIGTERM arrives.
void WaitForStopSignal() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  int received = 0;
  sigwait(&stop, &received);
}

}  // namespace

int main() {
  // Block the stop signals before any thread starts, so that every thread
  // inherits the mask and only sigwait below receives them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  std::string fingerprint = quorel::MachineFingerprint();
  quorel::SetFingerprint(fingerprint);
  quorel::Store store(fingerprint,
                      std::make_unique<quorel::StateFile>(quorel::dataDir(), fingerprint));
  quorel::StaticFiles files(quorel::UiFiles());
  NoSync sync;
  quorel::Server server(store, files, sync);
  std::optional<std::string> root = server.Start();
  if (!root) {
    std::cerr << kStartFailure << std::endl;
    return 1;
  }
  std::cout << *root << std::endl;
  WaitForStopSignal();
  server.Stop();
  return 0;
}
