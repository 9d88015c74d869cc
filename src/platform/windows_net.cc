// The server's socket calls over Winsock, with WSAPoll; see net.h.
//
// Windows has no eventfd: a datagram socket bound to loopback and connected
// to itself wakes the poll, each wake a one-byte datagram.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>

#include "platform/net.h"

namespace quorel::net {
namespace {

// Winsock needs starting once per process before any socket call; it stays
// started until the process ends.
bool Started() {
  // The lambda runs once, and a C++ static is initialised only once even across threads, so one
  // failed WSAStartup is remembered and every later call also fails.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// Socket carries the Winsock handle as a plain integer; this turns it back into a SOCKET for the
// calls.
SOCKET Raw(Socket s) { return static_cast<SOCKET>(s); }

bool MakeNonBlocking(SOCKET s) {
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0;
}

void NotInherited(SOCKET s) {
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
}

}  // namespace

Socket ListenLoopback(int* port) {
  if (!Started()) return kNoSocket;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return kNoSocket;
  NotInherited(s);
  // No other program may take over the port while it is ours.
  BOOL exclusive = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
             sizeof exclusive);
  // sin_port stays zero, so bind lets the system choose a free port; getsockname then reads back
  // the chosen one, for instance 51234, into *port.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  if (!MakeNonBlocking(s) || bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(s, SOMAXCONN) != 0 || getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    closesocket(s);
    return kNoSocket;
  }
  *port = ntohs(addr.sin_port);
  return static_cast<Socket>(s);
}

Accepted Accept(Socket listener, Socket* out) {
  SOCKET s = accept(Raw(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) {
    int error = WSAGetLastError();
    // A connection reset before it could be taken does not harm the listener, so the caller may
    // try again at once.
    if (error == WSAEINTR || error == WSAECONNRESET) return Accepted::kRetry;
    if (error == WSAEWOULDBLOCK) return Accepted::kNone;
    if (error == WSAEMFILE || error == WSAENOBUFS) return Accepted::kNoRoom;
    return Accepted::kFailed;
  }
  NotInherited(s);
  // A socket that cannot be made non-blocking is dropped, but the listener itself is fine, so the
  // answer is to retry.
  if (!MakeNonBlocking(s)) {
    closesocket(s);
    return Accepted::kRetry;
  }
  BOOL on = TRUE;
  // Small writes, such as a head sent apart from its body, then leave at once instead of waiting
  // for more data to join them.
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  *out = static_cast<Socket>(s);
  return Accepted::kSocket;
}

ptrdiff_t Receive(Socket s, char* buf, size_t size) {
  // The size is capped at 1 << 30 so it fits the int that recv takes; the caller reads the rest on
  // a later call. A return of 0 means the peer closed.
  int n = recv(Raw(s), buf, static_cast<int>(std::min<size_t>(size, 1 << 30)), 0);
  if (n >= 0) return n;
  return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : kFailed;
}

// Windows has no counterpart to MSG_MORE: a head and its body may leave in
// separate packets.
ptrdiff_t Send(Socket s, const char* data, size_t size, bool /*more*/) {
  int n = send(Raw(s), data, static_cast<int>(std::min<size_t>(size, 1 << 30)), 0);
  if (n > 0) return n;
  // A send of 0 bytes with no error counts as a failure, not as a would-block.
  return n < 0 && WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : kFailed;
}

bool WaitWritable(Socket s, std::chrono::milliseconds wait) {
  // A wait of zero or less returns false without polling.
  if (wait.count() <= 0) return false;
  WSAPOLLFD p{Raw(s), POLLWRNORM, 0};
  return WSAPoll(&p, 1, static_cast<INT>(std::min<int64_t>(wait.count(), INT_MAX))) >= 0;
}

bool WaitReadable(Socket s, std::chrono::milliseconds wait) {
  WSAPOLLFD p{Raw(s), POLLRDNORM, 0};
  // A negative wait is clamped to 0, which checks without waiting.
  return WSAPoll(&p, 1, static_cast<INT>(std::clamp<int64_t>(wait.count(), 0, INT_MAX))) > 0;
}

void ShutdownWrite(Socket s) { shutdown(Raw(s), SD_SEND); }

void Close(Socket s) { closesocket(Raw(s)); }

void AddressOf(Socket s, bool peer, std::string& ip, int& port) {
  sockaddr_in addr{};
  int len = sizeof addr;
  int rc = peer ? getpeername(Raw(s), reinterpret_cast<sockaddr*>(&addr), &len)
                : getsockname(Raw(s), reinterpret_cast<sockaddr*>(&addr), &len);
  // On failure, or for a non-IPv4 address, `ip` and `port` keep whatever the caller gave them.
  if (rc != 0 || addr.sin_family != AF_INET) return;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
  ip = text;
  port = ntohs(addr.sin_port);
}

// Sockets are not counted against a per-process descriptor limit.
std::optional<size_t> OpenDescriptorLimit() { return std::nullopt; }

namespace {

class WsaPoller : public Poller {
 public:
  // The wake socket always sits at index 0; Wait reads index 0 as the wake and treats entries from
  // 1 on as the added sockets.
  explicit WsaPoller(SOCKET wake) : wake_(wake) { polled_.push_back({wake, POLLRDNORM, 0}); }
  ~WsaPoller() override { closesocket(wake_); }

  bool Add(Socket s) override {
    polled_.push_back({Raw(s), POLLRDNORM, 0});
    return true;
  }

  void Remove(Socket s) override {
    // The search starts after the wake socket, so Remove never drops it.
    auto it = std::find_if(polled_.begin() + 1, polled_.end(),
                           [s](const WSAPOLLFD& p) { return p.fd == Raw(s); });
    if (it != polled_.end()) {
      *it = polled_.back();
      polled_.pop_back();
    }
  }

  bool Wait(std::chrono::milliseconds timeout, std::vector<Socket>& ready, bool& failed) override {
    ready.clear();
    failed = false;
    for (WSAPOLLFD& p : polled_) p.revents = 0;
    int n = WSAPoll(polled_.data(), static_cast<ULONG>(polled_.size()),
                    static_cast<INT>(timeout.count()));
    // A timeout also returns false, but only a poll error sets `failed`.
    if (n < 0) {
      failed = true;
      return false;
    }
    bool woken = false;
    if (polled_[0].revents != 0) {
      char drain[64];
      // The socket is non-blocking, so this loop stops at the first would-block; each recv takes
      // one datagram, so many wakes fold into a single true return.
      while (recv(wake_, drain, sizeof drain, 0) > 0) {
      }
      woken = true;
    }
    for (size_t i = 1; i < polled_.size(); ++i) {
      // Any event counts, error or hang-up included, so a closed peer also shows up as ready and
      // its next Receive reports it.
      if (polled_[i].revents != 0) ready.push_back(static_cast<Socket>(polled_[i].fd));
    }
    return woken;
  }

  void Wake() override {
    char one = 1;
    // The result is not checked: any datagram that is already queued will wake the poll.
    send(wake_, &one, 1, 0);
  }

 private:
  const SOCKET wake_;
  std::vector<WSAPOLLFD> polled_;  // the wake socket first
};

}  // namespace

std::unique_ptr<Poller> Poller::Make() {
  if (!Started()) return nullptr;
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return nullptr;
  NotInherited(s);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  // Bound to a port on loopback that the system chooses, then connected to that same address, so
  // the socket sends to itself and accepts datagrams only from that address.
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !MakeNonBlocking(s)) {
    closesocket(s);
    return nullptr;
  }
  return std::make_unique<WsaPoller>(s);
}

}  // namespace quorel::net
