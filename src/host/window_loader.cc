// Finding and loading the window module; see app_window.h.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "host/app_window.h"

namespace quorel {

const char kMissingWebView[] =
    "Le composant WebKitGTK (libwebkit2gtk-4.1) est introuvable.\n"
    "\n"
    "Installez-le avec :\n"
    "sudo apt-get install libwebkit2gtk-4.1-0\n"
    "puis relancez Quorel Repair.";

namespace {

constexpr char kWebKitLibrary[] = "libwebkit2gtk-4.1";

}  // namespace

CreateWindowFn LoadWindowModule(std::string* failure) {
  char exe[PATH_MAX] = {};
  // readlink does not terminate the text, so exactly n bytes are taken; when it fails the folder
  // falls back to ".".
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string folder = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string(".");
  // Cuts at the last slash: "/opt/q/bin/quorel-repair" becomes "/opt/q/bin".
  folder.erase(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/'));
  // Beside the program first, then a lib/quorel-repair folder next to the program's own folder.
  const std::string candidates[] = {folder + "/" + kWindowModuleName,
                                    folder + "/../lib/quorel-repair/" + kWindowModuleName};
  for (const std::string& candidate : candidates) {
    // Only the first readable candidate is loaded; any failure with it ends the search rather than
    // trying the next.
    if (access(candidate.c_str(), R_OK) != 0) continue;
    // RTLD_NOW resolves every symbol at once, so a missing dependency fails here, with its name in
    // dlerror's text.
    void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char* error = dlerror();
      const std::string why = error ? error : "";
      // The module is there but a library it needs is not: say which.
      *failure = why.find(kWebKitLibrary) != std::string::npos
                     ? std::string(kMissingWebView)
                     : "Le module de fenêtre " + candidate + " n'a pas pu être chargé :\n" + why +
                           "\n\nRéinstallez Quorel Repair.";
      return nullptr;
    }
    if (void* entry = dlsym(module, kCreateWindowSymbol)) {
      return reinterpret_cast<CreateWindowFn>(entry);
    }
    *failure = "Le module de fenêtre " + candidate +
               " n'est pas celui de cette version.\n\nRéinstallez Quorel Repair.";
    return nullptr;
  }
  *failure = std::string("Le module de fenêtre ") + kWindowModuleName +
             " est introuvable.\n\nCherché dans :\n" + candidates[0] + "\n" + candidates[1] +
             "\n\nRéinstallez Quorel Repair.";
  return nullptr;
}

}  // namespace quorel
