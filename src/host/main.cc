// Entry point of the till: computes the machine fingerprint, builds the
// store from the state file, the local server and the sync, then serves
// until the user stops it.
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "fingerprint/fingerprint.h"
#include "server/server.h"
#include "server/static_files.h"
#include "server/ui_files.h"
#include "store/state_file.h"
#include "store/store.h"
#include "sync/curl_transport.h"
#include "sync/sync_client.h"
#include "sync/sync_worker.h"

namespace {

constexpr char kStartFailure[] = "Impossible de démarrer Quorel Repair.";

sigset_t StopSignals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  return stop;
}

std::string AccountToken() {
  const char* token = std::getenv("QUOREL_TOKEN");
  return token ? token : "";
}

}  // namespace

int main() {
  // Block the stop signals before any thread starts, so that every thread
  // inherits the mask and only the wait below receives them.
  sigset_t stop = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  const std::string serverBase = quorel::ServerBaseURL(std::getenv("QUOREL_SERVER"));
  std::string fingerprint = quorel::MachineFingerprint();
  quorel::SetFingerprint(fingerprint);
  quorel::Store store(fingerprint,
                      std::make_unique<quorel::StateFile>(quorel::dataDir(), fingerprint));
  quorel::StaticFiles files(quorel::UiFiles());

  quorel::CurlTransport transport;
  quorel::SyncClient sync(store, serverBase, quorel::CurrentFingerprint, AccountToken, transport);
  quorel::SyncWorker syncWorker([&sync] { sync.syncOnce(); });
  quorel::Server server(store, files, syncWorker);
  std::optional<std::string> root = server.Start();
  if (!root) {
    std::cerr << kStartFailure << std::endl;
    return 1;
  }
  syncWorker.Start();

  std::cout << *root << std::endl;
  int received = 0;
  sigwait(&stop, &received);
  // Every answered change is already on disk; a sync run in flight is simply
  // abandoned, and its entries stay in the outbox for the next start.
  std::_Exit(0);
}
