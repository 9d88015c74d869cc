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

CreateWindowFn LoadWindowModule() {
  char exe[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return nullptr;
  std::string folder(exe, static_cast<size_t>(n));
  folder.erase(folder.rfind('/'));
  for (const std::string& candidate :
       {folder + "/" + kWindowModuleName, folder + "/../lib/quorel-repair/" + kWindowModuleName}) {
    if (access(candidate.c_str(), R_OK) != 0) continue;
    void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    return reinterpret_cast<CreateWindowFn>(dlsym(module, kCreateWindowSymbol));
  }
  return nullptr;
}

}  // namespace quorel
