// The socket calls of the loopback server, behind one narrow interface with
// a Linux implementation (POSIX sockets, epoll and an eventfd) and a Windows
// one (Winsock, WSAPoll and a loopback datagram socket to wake it).
//
// Every socket made here is non-blocking and not inherited by child
// processes. Functions are thread-safe on distinct sockets; a Poller is used
// by one thread, except Wake, which any thread may call.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorel::net {

// A socket: a descriptor on Linux, a SOCKET on Windows.
using Socket = intptr_t;
inline constexpr Socket kNoSocket = -1;

// Opens a listener on 127.0.0.1 with a port the system chooses; kNoSocket
// when it cannot. `port` receives the port.
Socket ListenLoopback(int* port);

enum class Accepted {
  kSocket,  // `out` holds the new connection (with Nagle's delay off)
  kNone,    // nothing waits
  kRetry,   // a connection went away before it was taken: try again
  kNoRoom,  // no socket can be opened now (descriptors or memory)
  kFailed,  // the listener itself failed
};
Accepted Accept(Socket listener, Socket* out);

// Received bytes (> 0), 0 when the peer will send nothing more, or one of:
inline constexpr ptrdiff_t kWouldBlock = -1;
inline constexpr ptrdiff_t kFailed = -2;
ptrdiff_t Receive(Socket s, char* buf, size_t size);
// Sent bytes (> 0), kWouldBlock, or kFailed. Never raises SIGPIPE. `more`
// tells the system that more of the same answer follows at once, so that
// a short head and a long body leave in the same packets.
ptrdiff_t Send(Socket s, const char* data, size_t size, bool more = false);
// Waits up to `wait` for the socket to take more bytes; false on error or
// when the time is up.
bool WaitWritable(Socket s, std::chrono::milliseconds wait);
// Waits up to `wait` for bytes (or the end of the stream, or an error) to
// read; false when the time is up.
bool WaitReadable(Socket s, std::chrono::milliseconds wait);
void ShutdownWrite(Socket s);
void Close(Socket s);
// The address of the socket's own end, or of its peer: dotted IPv4 text
// and port; left unchanged when it cannot be read.
void AddressOf(Socket s, bool peer, std::string& ip, int& port);

// The process's soft limit on open descriptors (sockets count against it),
// none when there is no such limit.
std::optional<size_t> OpenDescriptorLimit();

// Waits until any of its sockets can be read (or is closed by the peer), or
// until another thread calls Wake.
class Poller {
 public:
  // Null when the system cannot provide one.
  static std::unique_ptr<Poller> Make();
  virtual ~Poller() = default;
  virtual bool Add(Socket s) = 0;
  virtual void Remove(Socket s) = 0;
  // Waits up to `timeout`; `ready` receives the sockets that can be read.
  // Returns true when Wake was called since the last wait, false otherwise;
  // a failed wait returns false with `ready` empty and sets `failed`.
  virtual bool Wait(std::chrono::milliseconds timeout, std::vector<Socket>& ready,
                    bool& failed) = 0;
  virtual void Wake() = 0;
};

}  // namespace quorel::net
