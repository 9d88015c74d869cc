// What the server asks of the system about its sockets beside what Asio
// does: a socket opened before Asio's own descriptors, whether those can
// still be opened, keeping sockets from the processes the program starts, a
// listener's address for itself alone, and how many descriptors the process
// may hold. A Linux implementation (sockets, eventfd, fcntl, getrlimit) and
// a Windows one (Winsock, handle information).
//
// The functions take a socket's native handle (a descriptor on Linux, a
// SOCKET on Windows) and are thread-safe on distinct sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quorel {

using SocketHandle = uintptr_t;

// A new IPv4 stream socket that the processes the program starts do not
// inherit; none when the system has no socket to give.
std::optional<SocketHandle> OpenStreamSocket();
void CloseSocketHandle(SocketHandle socket);

// Whether `count` more descriptors can be opened now: what Asio opens for
// itself with a listener's first I/O object, and reports the lack of only
// by throwing. Always true where sockets are not descriptors.
bool DescriptorsLeft(size_t count);

// The processes the program starts (the window's) do not inherit `socket`.
void KeepFromChildProcesses(SocketHandle socket);

// Called before a listener is bound: no other program may take over its
// address while it is open. Linux refuses that already; Windows is told so.
void BindExclusively(SocketHandle listener);

// The process's soft limit on open descriptors (sockets count against it),
// none when there is no such limit.
std::optional<size_t> OpenDescriptorLimit();

}  // namespace quorel
