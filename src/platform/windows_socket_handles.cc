// The server's socket handles on Windows; see socket_handles.h.
#include <winsock2.h>

#include "platform/socket_handles.h"

namespace quorel {

std::optional<SocketHandle> OpenStreamSocket() {
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return std::nullopt;
  KeepFromChildProcesses(static_cast<SocketHandle>(s));
  return static_cast<SocketHandle>(s);
}

void CloseSocketHandle(SocketHandle socket) { closesocket(static_cast<SOCKET>(socket)); }

bool DescriptorsLeft(size_t) { return true; }

void KeepFromChildProcesses(SocketHandle socket) {
  SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}

void BindExclusively(SocketHandle listener) {
  BOOL exclusive = TRUE;
  setsockopt(static_cast<SOCKET>(listener), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
             reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
}

// Sockets are not counted against a per-process descriptor limit.
std::optional<size_t> OpenDescriptorLimit() { return std::nullopt; }

}  // namespace quorel
