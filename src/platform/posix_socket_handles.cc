// The server's socket handles on Linux; see socket_handles.h.
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "platform/socket_handles.h"

namespace quorel {

std::optional<SocketHandle> OpenStreamSocket() {
  // The socket stays blocking, but is close-on-exec from its creation, so no process started in
  // between inherits it.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  return static_cast<SocketHandle>(fd);
}

void CloseSocketHandle(SocketHandle socket) { close(static_cast<int>(socket)); }

bool DescriptorsLeft(size_t count) {
  // Probes by opening up to `count` eventfds and closing them all again: true only when all
  // `count` opened; for 0 it is true without opening any.
  std::vector<int> opened;
  while (opened.size() < count) {
    const int fd = eventfd(0, EFD_CLOEXEC);
    if (fd < 0) break;
    opened.push_back(fd);
  }
  const bool left = opened.size() == count;
  for (int fd : opened) close(fd);
  return left;
}

void KeepFromChildProcesses(SocketHandle socket) {
  const int fd = static_cast<int>(socket);
  // Adds FD_CLOEXEC to the descriptor's existing flags; when they cannot be read, nothing is
  // changed.
  const int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

void BindExclusively(SocketHandle) {}

std::optional<size_t> OpenDescriptorLimit() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) {
    return std::nullopt;
  }
  return static_cast<size_t>(files.rlim_cur);
}

}  // namespace quorel
