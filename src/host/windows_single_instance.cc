// One copy per session with a named mutex, one till per data folder with a
// lock file opened for this process alone; see single_instance.h.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include "host/single_instance.h"
#include "platform/windows_api.h"

namespace quorel {
namespace {

#define KERNEL(fn) QUOREL_WINAPI(L"kernel32.dll", fn)
#define USER(fn) QUOREL_WINAPI(L"user32.dll", fn)

constexpr wchar_t kMutexName[] = L"Local\\QuorelRepair.SingleInstance";
constexpr wchar_t kWindowTitle[] = L"Quorel Repair";
constexpr char kDataLockName[] = "data.lock";

}  // namespace

// The mutex's name already lives in the session's own namespace.
std::string RuntimeFolder() { return ""; }

std::unique_ptr<SingleInstance> SingleInstance::Acquire(const std::string& folder) {
  auto create = KERNEL(CreateMutexW);
  // Without the call nothing can be shared: run rather than refuse.
  if (!create) return std::unique_ptr<SingleInstance>(new SingleInstance(folder, -1));
  // The handle stays open, and the mutex alive, as long as this copy runs;
  // only the last-error code after the call is used.
  SetLastError(0);
  create(nullptr, FALSE, kMutexName);
  if (GetLastError() == ERROR_ALREADY_EXISTS) return nullptr;
  return std::unique_ptr<SingleInstance>(new SingleInstance(folder, -1));
}

bool SingleInstance::AskFirstCopyToRaise(const std::string&) {
  auto find = USER(FindWindowW);
  HWND window = find ? find(nullptr, kWindowTitle) : nullptr;
  // Still starting: it has no window yet, and nothing is raised.
  if (!window) return false;
  if (auto iconic = USER(IsIconic); iconic && iconic(window)) {
    if (auto show = USER(ShowWindow)) show(window, SW_RESTORE);
  }
  if (auto foreground = USER(SetForegroundWindow)) foreground(window);
  return true;
}

SingleInstance::~SingleInstance() = default;

// The second copy raises the window itself (FindWindowW): nothing to listen
// for.
int SingleInstance::ListenForRaiseRequests() { return -1; }
bool SingleInstance::ServeRaiseRequest() { return false; }

std::unique_ptr<DataFolderLock> DataFolderLock::Acquire(const std::string& folder) {
  std::wstring path = win::Utf16((folder.empty() ? std::string() : folder + "/") + kDataLockName);
  int fd = -1;
  // Shared with no one: another till's open fails with a sharing violation.
  if (_wsopen_s(&fd, path.c_str(), _O_RDWR | _O_CREAT | _O_NOINHERIT | _O_BINARY, _SH_DENYRW,
                _S_IREAD | _S_IWRITE) != 0) {
    if (_doserrno == ERROR_SHARING_VIOLATION || _doserrno == ERROR_LOCK_VIOLATION) return nullptr;
    fd = -1;
  }
  return std::unique_ptr<DataFolderLock>(new DataFolderLock(fd));
}

DataFolderLock::~DataFolderLock() {
  if (fd_ >= 0) _close(fd_);
}

}  // namespace quorel
