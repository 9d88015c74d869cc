// The host's Windows dealings; see host_platform.h.
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host_platform.h"
#include "platform/windows_api.h"

namespace quorel {
namespace {

HANDLE StopEvent() {
  static HANDLE const event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

BOOL WINAPI OnConsoleControl(DWORD) {
  SetEvent(StopEvent());
  return TRUE;
}

}  // namespace

void PrepareStopRequests() {
  StopEvent();
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void JoinConsole() {
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  // A stream the caller redirected (a pipe, a file) has its handle already;
  // one that leads nowhere is pointed at the console just joined.
  for (FILE* stream : {stdout, stderr}) {
    if (_get_osfhandle(_fileno(stream)) < 0) std::freopen("CONOUT$", "w", stream);
  }
}

void WaitForStopRequest() { WaitForSingleObject(StopEvent(), INFINITE); }

bool NoDisplayNamed() { return false; }

void BecomeDpiAware() {
  // Older systems lack the call; the manifest's DPI entries apply anyway.
  if (auto set = QUOREL_WINAPI(L"user32.dll", SetProcessDpiAwarenessContext)) {
    set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  }
}

std::string TempFolder() {
  wchar_t path[MAX_PATH + 1] = {};
  DWORD n = GetTempPathW(MAX_PATH + 1, path);
  if (n == 0 || n > MAX_PATH) return ".";
  std::wstring folder(path, n);
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return win::Utf8(folder);
}

}  // namespace quorel
