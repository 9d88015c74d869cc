// Plain blocking sockets on loopback for the tests (clients, and the
// listener of a scripted service), over POSIX sockets or Winsock, so the
// server and sync tests build on both; and the process id that keeps the
// tests' folders apart. Not thread-safe per socket.
#pragma once

#ifdef _WIN32
#include <process.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorel::testnet {

using Socket = intptr_t;
inline constexpr Socket kNoSocket = -1;

inline int ProcessId() {
#ifdef _WIN32
  return _getpid();
#else
  return getpid();
#endif
}

inline void CloseSocket(Socket s) {
#ifdef _WIN32
  closesocket(static_cast<SOCKET>(s));
#else
  close(static_cast<int>(s));
#endif
}

inline sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

inline Socket NewSocket() {
#ifdef _WIN32
  // The server under test has started Winsock in this process already;
  // starting it again only counts up.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return kNoSocket;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  return s == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(s);
#else
  return socket(AF_INET, SOCK_STREAM, 0);
#endif
}

// A connection to 127.0.0.1:port, or kNoSocket.
inline Socket ConnectLoopback(int port) {
  Socket s = NewSocket();
  if (s == kNoSocket) return kNoSocket;
  sockaddr_in addr = Loopback(port);
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    CloseSocket(s);
    return kNoSocket;
  }
  return s;
}

// A listener on 127.0.0.1 with a port the system chooses, or kNoSocket;
// `port` receives the port.
inline Socket ListenLoopback(int* port) {
  Socket s = NewSocket();
  if (s == kNoSocket) return kNoSocket;
  sockaddr_in addr = Loopback(0);
  socklen_t len = sizeof addr;
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(s, 64) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    CloseSocket(s);
    return kNoSocket;
  }
  *port = ntohs(addr.sin_port);
  return s;
}

// The next connection to `listener`, or kNoSocket.
inline Socket AcceptOne(Socket listener) {
#ifdef _WIN32
  SOCKET s = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  return s == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(s);
#else
  int fd = accept(static_cast<int>(listener), nullptr, nullptr);
  return fd < 0 ? kNoSocket : fd;
#endif
}

// A loopback port that was free a moment ago: nothing listens there.
inline int ClosedPort() {
  Socket s = NewSocket();
  sockaddr_in addr = Loopback(0);
  socklen_t len = sizeof addr;
  bind(s, reinterpret_cast<sockaddr*>(&addr), len);
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  CloseSocket(s);
  return ntohs(addr.sin_port);
}

// Bytes sent (> 0), or <= 0 once the peer has closed or reset.
inline ptrdiff_t SendSome(Socket s, std::string_view bytes) {
#ifdef _WIN32
  return send(static_cast<SOCKET>(s), bytes.data(), static_cast<int>(bytes.size()), 0);
#else
  return send(static_cast<int>(s), bytes.data(), bytes.size(), MSG_NOSIGNAL);
#endif
}

// Bytes received (> 0), 0 at the end of the connection, < 0 on an error or
// the receive time-out.
inline ptrdiff_t ReceiveSome(Socket s, char* buf, size_t size) {
#ifdef _WIN32
  return recv(static_cast<SOCKET>(s), buf, static_cast<int>(size), 0);
#else
  return recv(static_cast<int>(s), buf, size, 0);
#endif
}

// Whether bytes (or the end) can be read within `wait`.
inline bool ReadableWithin(Socket s, std::chrono::milliseconds wait) {
  int ms = static_cast<int>(wait.count() > 0 ? wait.count() : 0);
#ifdef _WIN32
  WSAPOLLFD p{static_cast<SOCKET>(s), POLLRDNORM, 0};
  return WSAPoll(&p, 1, ms) > 0;
#else
  pollfd p{static_cast<int>(s), POLLIN, 0};
  return poll(&p, 1, ms) > 0;
#endif
}

inline void SetReceiveTimeout(Socket s, std::chrono::milliseconds wait) {
#ifdef _WIN32
  DWORD ms = static_cast<DWORD>(wait.count());
  setsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms),
             sizeof ms);
#else
  timeval tv{static_cast<time_t>(wait.count() / 1000),
             static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
  setsockopt(static_cast<int>(s), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
#endif
}

}  // namespace quorel::testnet
