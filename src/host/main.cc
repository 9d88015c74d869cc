// Entry point of the till. Start-up runs in this order: one copy per session,
// one till per data folder, the machine fingerprint, the store from the
// state file, the local server and the sync, then the window on the server's
// address until the user closes it. Without a display it serves headless
// until SIGINT or SIGTERM.
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "fingerprint/fingerprint.h"
#include "host/app_window.h"
#include "host/message_box.h"
#include "host/single_instance.h"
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
constexpr char kDataFolderInUse[] =
    "Quorel Repair est déjà ouvert sur ce dossier de données.\n"
    "\n"
    "Fermez l'autre fenêtre de Quorel Repair, puis relancez-le.";
constexpr char kMissingWebView[] =
    "Le composant WebKitGTK (libwebkit2gtk-4.1) est introuvable.\n"
    "\n"
    "Installez-le avec :\n"
    "sudo apt-get install libwebkit2gtk-4.1-0\n"
    "puis relancez Quorel Repair.";

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool HeadlessRequested() {
  return Env("QUOREL_HEADLESS") == "1" ||
         (Env("DISPLAY").empty() && Env("WAYLAND_DISPLAY").empty());
}

// The web view's profile: $LOCALAPPDATA, else the temporary folder, then
// "Quorel Repair/WebView2", created owner-only; errors are left to the view.
std::string WebViewFolder() {
  std::string base = Env("LOCALAPPDATA");
  if (base.empty()) base = Env("TMPDIR");
  if (base.empty()) base = "/tmp";
  std::string app = base + "/Quorel Repair";
  mkdir(app.c_str(), 0700);
  std::string folder = app + "/WebView2";
  mkdir(folder.c_str(), 0700);
  return folder;
}

}  // namespace

int main() {
  // Block the stop signals before any thread starts, so that every thread
  // inherits the mask; the headless wait or the window's loop takes them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  const std::string runtimeFolder = quorel::RuntimeFolder();
  std::unique_ptr<quorel::SingleInstance> instance = quorel::SingleInstance::Acquire(runtimeFolder);
  if (!instance) {
    quorel::SingleInstance::AskFirstCopyToRaise(runtimeFolder);
    return 0;
  }
  const bool headless = HeadlessRequested() || !quorel::OpenDisplay();

  // Another session's till on the same data would write over this one's
  // changes: it is taken before the state file is read, and kept to the end.
  const std::string dataFolder = quorel::dataDir();
  std::unique_ptr<quorel::DataFolderLock> dataLock = quorel::DataFolderLock::Acquire(dataFolder);
  if (!dataLock) {
    quorel::fatal(kDataFolderInUse);
    return 1;
  }

  const std::string serverBase = quorel::ServerBaseURL(std::getenv("QUOREL_SERVER"));
  std::string fingerprint = quorel::MachineFingerprint();
  quorel::SetFingerprint(fingerprint);
  quorel::Store store(std::make_unique<quorel::StateFile>(dataFolder, fingerprint));
  quorel::StaticFiles files(quorel::UiFiles());

  quorel::CurlTransport transport;
  quorel::SyncClient sync(
      store, serverBase, quorel::CurrentFingerprint, [] { return Env("QUOREL_TOKEN"); }, transport);
  sync.ReportConfiguration();
  quorel::SyncWorker syncWorker([&sync] { sync.syncOnce(); });
  quorel::Server server(store, files, syncWorker);
  std::optional<std::string> root = server.Start();
  if (!root) {
    quorel::fatal(kStartFailure);
    return 1;
  }
  syncWorker.Start();

  if (headless) {
    std::cout << *root << std::endl;
    std::cerr << "Aucun écran disponible : ouvrez " << *root
              << " dans un navigateur. Ctrl+C arrête Quorel Repair." << std::endl;
    int received = 0;
    sigwait(&stop, &received);
  } else {
    quorel::WindowOptions options;
    options.userDataFolder = WebViewFolder();
    options.origin = root->substr(0, root->size() - 1);
    options.language = [&store] { return store.GetSettings().lang; };
    quorel::CreateWindowFn createWindow = quorel::LoadWindowModule();
    std::unique_ptr<quorel::AppWindow> window(createWindow ? createWindow(options) : nullptr);
    if (!window) {
      quorel::fatal(kMissingWebView);
      return 1;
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
  // Every answered change is already on disk; a snapshot being written is
  // finished so the next start need not fold again. A sync run in flight is
  // simply abandoned, and its entries stay in the outbox for the next start.
  store.FinishSnapshots();
  std::_Exit(0);
}
