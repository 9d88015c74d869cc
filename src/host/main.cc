// Entry point of the till. Start-up runs in this order: the configuration
// from the environment, one copy per session, one till per data folder, the machine fingerprint,
// the store from the state file, the automatic backups, the local server and the sync, then the
// window on the server's address until the user closes it. Without a display it serves headless
// until it is asked to stop (SIGINT or SIGTERM; a console control event on
// Windows).
#include <cstdlib>
#include <iostream>

#include "backups/backups.h"
#include "fingerprint/fingerprint.h"
#include "host/app_window.h"
#include "host/configuration.h"
#include "host/host_platform.h"
#include "host/message_box.h"
#include "host/single_instance.h"
#include "platform/file_system.h"
#include "platform/user_secret.h"
#include "server/server.h"
#include "server/static_files.h"
#include "server/ui_files.h"
#include "storage/state_file.h"
#include "store/store.h"
#include "sync/cloud_restore.h"
#include "sync/sync_client.h"
#include "sync/sync_worker.h"

namespace {

constexpr char kStartFailure[] = "Impossible de démarrer Quorel Repair.";
constexpr char kDataFolderInUse[] =
    "Quorel Repair est déjà ouvert sur ce dossier de données.\n"
    "\n"
    "Fermez l'autre fenêtre de Quorel Repair, puis relancez-le.";

// The web view's profile: `localAppData`, else the temporary folder, then
// "Quorel Repair/WebView2", created owner-only; errors are left to the view.
std::string WebViewFolder(const std::string& localAppData) {
  const std::string base = localAppData.empty() ? quorel::TempFolder() : localAppData;
  const std::string folder = quorel::JoinPath(quorel::JoinPath(base, "Quorel Repair"), "WebView2");
  quorel::DefaultFileSystem().MakeFolders(folder, 0700);
  return folder;
}

}  // namespace

int main() {
  quorel::PrepareStopRequests();
  const quorel::Configuration config = quorel::ReadConfiguration();

  const std::string runtimeFolder = quorel::RuntimeFolder();
  std::unique_ptr<quorel::SingleInstance> instance = quorel::SingleInstance::Acquire(runtimeFolder);
  if (!instance) {
    quorel::SingleInstance::AskFirstCopyToRaise(runtimeFolder);
    return 0;
  }
  quorel::BecomeDpiAware();
  const bool headless = config.headless || quorel::NoDisplayNamed() || !quorel::OpenDisplay();

  // Another session's till on the same data would write over this one's
  // changes: it is taken before the state file is read, and kept to the end.
  const std::string dataFolder = quorel::DataFolder(config.localAppData);
  std::unique_ptr<quorel::DataFolderLock> dataLock = quorel::DataFolderLock::Acquire(dataFolder);
  if (!dataLock) {
    quorel::ShowFatalError(kDataFolderInUse);
    return 1;
  }

  const std::string fingerprint = quorel::MachineFingerprint();
  // The key's copy for this user lets the data open again after the
  // machine's identity changes (a renamed PC).
  quorel::Store store(std::make_unique<quorel::StateFile>(
      dataFolder, fingerprint, quorel::DefaultFileSystem(), nullptr,
      quorel::StateFile::kMinFoldBytes, quorel::SystemUserSecretProtector()));
  quorel::StaticFiles files(quorel::UiFiles());

  std::unique_ptr<quorel::Transport> transport = quorel::MakeSystemTransport();
  quorel::SyncStatus syncStatus;
  quorel::SyncClient sync(
      store, syncStatus, config.serverBase, fingerprint,
      [&] { return quorel::AccountToken(config.environmentToken, store); }, *transport);
  sync.ReportConfiguration();
  // A change asks for a run only when one could do something.
  quorel::SyncWorker syncWorker([&sync] { sync.syncOnce(); }, std::chrono::seconds(60),
                                [&sync] { return sync.WouldDoNothing(); });
  quorel::Backups backups(store, dataFolder);
  backups.Start();
  // A whole shop pulled from the cloud takes far longer than a sync run.
  std::unique_ptr<quorel::Transport> restoreTransport =
      quorel::MakeSystemTransport(quorel::kCloudRestoreLimits);
  quorel::CloudRestore cloudRestore(
      config.serverBase, fingerprint,
      [&] { return quorel::AccountToken(config.environmentToken, store); }, *restoreTransport);
  quorel::Server server(store, files, syncWorker, syncStatus, &backups,
                        !config.environmentToken.empty(), &cloudRestore);
  std::optional<std::string> root = server.Start();
  if (!root) {
    quorel::ShowFatalError(kStartFailure);
    return 1;
  }
  syncWorker.Start();

  if (headless) {
    quorel::JoinConsole();
    std::cout << *root << std::endl;
    std::cerr << (config.headless ? "Quorel Repair sans fenêtre : ouvrez "
                                  : "Aucun écran disponible : ouvrez ")
              << *root << " dans un navigateur. Ctrl+C arrête Quorel Repair." << std::endl;
    quorel::WaitForStopRequest();
  } else {
    quorel::WindowOptions options;
    options.userDataFolder = WebViewFolder(config.localAppData);
    options.origin = root->substr(0, root->size() - 1);
    options.language = [&store] { return store.GetSettings().lang; };
    std::string failure;
    quorel::CreateWindowFn createWindow = quorel::LoadWindowModule(&failure);
    std::unique_ptr<quorel::AppWindow> window(createWindow ? createWindow(options) : nullptr);
    if (!window) {
      // A box the user has read and dismissed (or a stop request ended):
      // the program ends normally.
      quorel::ShowFatalError(createWindow ? quorel::kMissingWebView : failure);
      return 0;
    }
    int raiseFd = instance->ListenForRaiseRequests();
    quorel::AppWindow* shown = window.get();
    if (raiseFd >= 0) {
      window->WatchFd(raiseFd, [&instance, shown] {
        if (instance->ServeRaiseRequest()) shown->Raise();
      });
    }
    window->Maximize();
    window->Navigate(*root);
    window->Run();
  }
  // Every answered change is already on disk; a backup or a snapshot being
  // written is finished so neither is left half-made. A sync run in flight
  // is simply abandoned, and its entries stay in the outbox for the next
  // start.
  backups.Stop();
  store.FinishSnapshots();
  std::_Exit(0);
}
