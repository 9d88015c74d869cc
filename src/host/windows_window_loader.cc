// Finding the window on Windows; see app_window.h and windows_webview.h.
#include <string>

#include "host/app_window.h"
#include "host/windows_webview.h"

namespace quorel {

const char kMissingWebView[] =
    "Le composant Microsoft Edge WebView2 est introuvable.\n"
    "\n"
    "Installez-le depuis :\n"
    "https://developer.microsoft.com/microsoft-edge/webview2/\n"
    "puis relancez Quorel Repair.";

namespace {

// The SDK's loader ships beside the program: without it, the program was
// copied incompletely, whatever runtime the machine has.
constexpr char kMissingLoader[] =
    "Le fichier WebView2Loader.dll est absent du dossier de Quorel Repair.\n"
    "\n"
    "Réinstallez Quorel Repair avec son programme d'installation.";

}  // namespace

namespace win {

CreateEnvironmentFn WebView2Environment() {
  static const CreateEnvironmentFn found = [] {
    wchar_t exe[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return CreateEnvironmentFn{};
    std::wstring path(exe, n);
    path.erase(path.find_last_of(L"\\/") + 1);
    // From the program's folder only, never from the working folder or the
    // search path, where another DLL of that name could wait.
    path += L"WebView2Loader.dll";
    HMODULE loader = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!loader) return CreateEnvironmentFn{};
    return reinterpret_cast<CreateEnvironmentFn>(reinterpret_cast<void (*)()>(
        GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  }();
  return found;
}

}  // namespace win

// The window is part of the program; only the SDK's loader is loaded at
// run time, and whether a runtime exists is known only once the window is
// asked for.
CreateWindowFn LoadWindowModule(std::string* failure) {
  if (win::WebView2Environment()) return win::CreateWebViewWindow;
  *failure = kMissingLoader;
  return nullptr;
}

}  // namespace quorel
