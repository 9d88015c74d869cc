// Error boxes over MessageBoxW; see message_box.h.
#include <iostream>

#include "host/message_box.h"
#include "platform/windows_api.h"

namespace quorel {
namespace {
bool displayOpen = false;
}  // namespace

// Windows always has a desktop to show a box on; a headless run never opens
// it, so it shows none.
bool OpenDisplay() {
  displayOpen = true;
  return true;
}

void ShowFatalError(const std::string& text) {
  std::cerr << text << std::endl;
  if (!displayOpen) return;
  if (auto box = QUOREL_WINAPI(L"user32.dll", MessageBoxW)) {
    box(nullptr, win::Utf16(text).c_str(), L"Quorel Repair", MB_ICONERROR);
  }
}

}  // namespace quorel
