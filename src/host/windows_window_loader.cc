// The window on Windows; see app_window.h.
//
// The WebView2 window is not part of this build yet: creating the window
// reports that the web view cannot be created, and the program says so in
// its box about the missing component. Headless runs serve as usual.
#include "host/app_window.h"

namespace quorel {

const char kMissingWebView[] =
    "Le composant Microsoft Edge WebView2 est introuvable.\n"
    "\n"
    "Installez-le depuis :\n"
    "https://developer.microsoft.com/microsoft-edge/webview2/\n"
    "puis relancez Quorel Repair.";

CreateWindowFn LoadWindowModule() { return nullptr; }

}  // namespace quorel
