// One copy per session with a named mutex, one till per data folder with a
// lock file opened for this process alone; see single_instance.h.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "host/single_instance.h"
#include "host/windows_window_class.h"
#include "platform/windows_api.h"

namespace quorel {
namespace {

#define KERNEL(fn) QUOREL_WINAPI(L"kernel32.dll", fn)
#define USER(fn) QUOREL_WINAPI(L"user32.dll", fn)

constexpr wchar_t kMutexName[] = L"Local\\QuorelRepair.SingleInstance";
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
  auto registerMessage = USER(RegisterWindowMessageW);
  auto post = USER(PostMessageW);
  if (!find || !registerMessage || !post) return false;
  HWND window = find(win::kWindowClassName, nullptr);
  // Still starting: it has no window yet, and nothing is raised.
  if (!window) return false;
  // This copy, just started by the user, may hand the foreground on: the
  // first copy then brings itself to the front.
  DWORD firstCopy = 0;
  if (auto owner = USER(GetWindowThreadProcessId); owner && owner(window, &firstCopy)) {
    if (auto allow = USER(AllowSetForegroundWindow)) allow(firstCopy);
  }
  const UINT raise = registerMessage(win::kRaiseMessageName);
  return raise != 0 && post(window, raise, 0, 0);
}

SingleInstance::~SingleInstance() = default;

// The second copy posts its request to the window itself: nothing to
// listen for.
int SingleInstance::ListenForRaiseRequests() { return -1; }
bool SingleInstance::ServeRaiseRequest() { return false; }

std::unique_ptr<DataFolderLock> DataFolderLock::Acquire(const std::string& folder) {
  std::wstring path = win::Utf16((folder.empty() ? std::string() : folder + "/") + kDataLockName);
  // Shared with everyone, so that the data folder can still be copied while
  // the till runs; the lock is a range held for this process alone, which
  // another till fails to take. The file stays empty: reading it never
  // meets the range.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unique_ptr<DataFolderLock>(new DataFolderLock(-1));
  OVERLAPPED at = {};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    CloseHandle(file);
    return nullptr;
  }
  // Closing the descriptor closes the handle, and the lock goes with it.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
  if (fd < 0) CloseHandle(file);
  return std::unique_ptr<DataFolderLock>(new DataFolderLock(fd));
}

DataFolderLock::~DataFolderLock() {
  if (fd_ >= 0) _close(fd_);
}

}  // namespace quorel
