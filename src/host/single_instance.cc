// One copy per session with a file lock and a Unix socket, one till per data
// folder with another file lock; see single_instance.h.
#include "host/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/environment.h"

namespace quorel {
namespace {

constexpr char kLockName[] = "quorel-repair.lock";
constexpr char kDataLockName[] = "data.lock";
constexpr char kSocketName[] = "quorel-repair.sock";
constexpr char kRaiseRequest[] = "raise\n";

// Opens (creating it owner-only) and locks `path`: the descriptor, -1 when
// the file cannot be opened or locked, with errno EWOULDBLOCK when another
// process holds the lock.
int OpenLocked(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool SocketAddress(const std::string& folder, sockaddr_un* addr) {
  std::string path = folder + "/" + kSocketName;
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

std::string RuntimeFolder() {
  std::string runtime = EnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.empty()) return runtime;
  std::string folder = "/tmp/quorel-repair-" + std::to_string(getuid());
  mkdir(folder.c_str(), 0700);
  // In a shared /tmp the folder may have been made by someone else, who could
  // then hold the lock and keep this user's till from starting.
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 077) != 0) {
    return "";
  }
  return folder;
}

std::unique_ptr<SingleInstance> SingleInstance::Acquire(const std::string& folder) {
  // Without a safe folder nothing can be shared: run rather than refuse.
  if (folder.empty()) return std::unique_ptr<SingleInstance>(new SingleInstance(folder, -1));
  int fd = OpenLocked(folder + "/" + kLockName);
  if (fd < 0 && errno == EWOULDBLOCK) return nullptr;
  // Without a lock file nothing can be shared: run rather than refuse.
  return std::unique_ptr<SingleInstance>(new SingleInstance(folder, fd));
}

bool SingleInstance::AskFirstCopyToRaise(const std::string& folder) {
  sockaddr_un addr;
  if (folder.empty() || !SocketAddress(folder, &addr)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool asked = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
               write(fd, kRaiseRequest, sizeof kRaiseRequest - 1) ==
                   static_cast<ssize_t>(sizeof kRaiseRequest - 1);
  close(fd);
  return asked;
}

SingleInstance::~SingleInstance() {
  if (listenFd_ >= 0) {
    close(listenFd_);
    sockaddr_un addr;
    if (SocketAddress(folder_, &addr)) unlink(addr.sun_path);
  }
  if (lockFd_ >= 0) close(lockFd_);
}

int SingleInstance::ListenForRaiseRequests() {
  sockaddr_un addr;
  if (lockFd_ < 0 || !SocketAddress(folder_, &addr)) return -1;
  // Holding the lock makes any socket left there a stale one.
  unlink(addr.sun_path);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  chmod(addr.sun_path, 0600);
  listenFd_ = fd;
  return fd;
}

bool SingleInstance::ServeRaiseRequest() {
  int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return false;
  // Only this user's own processes may ask.
  ucred peer{};
  socklen_t len = sizeof peer;
  bool sameUser =
      getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == getuid();
  timeval wait{1, 0};
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  char buf[16] = {};
  ssize_t n = read(client, buf, sizeof buf - 1);
  close(client);
  return sameUser && n > 0 && std::strncmp(buf, "raise", 5) == 0;
}

std::unique_ptr<DataFolderLock> DataFolderLock::Acquire(const std::string& folder) {
  int fd = OpenLocked((folder.empty() ? std::string() : folder + "/") + kDataLockName);
  if (fd < 0 && errno == EWOULDBLOCK) return nullptr;
  return std::unique_ptr<DataFolderLock>(new DataFolderLock(fd));
}

DataFolderLock::~DataFolderLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace quorel
