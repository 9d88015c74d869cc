// The server's socket calls over POSIX sockets and epoll; see net.h.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/net.h"

namespace quorel::net {

Socket ListenLoopback(int* port) {
  // Non-blocking and close-on-exec from its creation, so no process started in between can inherit
  // it.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed port asks the system for a free one; getsockname then reads back which port it
  // chose into the same addr.
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(fd, SOMAXCONN) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return kNoSocket;
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

Accepted Accept(Socket listener, Socket* out) {
  // accept4 gives the new socket the non-blocking and close-on-exec flags in the same call; the
  // peer's address is not asked for.
  int fd = accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    // The errno picks the Accepted case: EINTR and ECONNABORTED are worth another try, EAGAIN
    // means nothing waits, and running out of descriptors or memory is kNoRoom rather than a
    // failed listener.
    if (errno == EINTR || errno == ECONNABORTED) return Accepted::kRetry;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Accepted::kNone;
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      return Accepted::kNoRoom;
    }
    return Accepted::kFailed;
  }
  int on = 1;
  // A failed TCP_NODELAY is ignored: the connection is still handed out.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  *out = fd;
  return Accepted::kSocket;
}

ptrdiff_t Receive(Socket s, char* buf, size_t size) {
  for (;;) {
    ssize_t n = recv(static_cast<int>(s), buf, size, 0);
    // 0 is passed through as the end of the stream; only an interrupted call is retried.
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : kFailed;
  }
}

ptrdiff_t Send(Socket s, const char* data, size_t size, bool more) {
  // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, MSG_DONTWAIT keeps the call from
  // blocking, and MSG_MORE holds back a partial packet for the bytes that follow.
  const int flags = MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0);
  for (;;) {
    ssize_t n = send(static_cast<int>(s), data, size, flags);
    if (n > 0) return n;
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? kWouldBlock : kFailed;
  }
}

bool WaitWritable(Socket s, std::chrono::milliseconds wait) {
  if (wait.count() <= 0) return false;
  pollfd p{static_cast<int>(s), POLLOUT, 0};
  return poll(&p, 1, static_cast<int>(wait.count())) >= 0;
}

bool WaitReadable(Socket s, std::chrono::milliseconds wait) {
  pollfd p{static_cast<int>(s), POLLIN, 0};
  // A negative wait is clamped to 0, which checks once without waiting; poll would take a negative
  // timeout as waiting forever.
  return poll(&p, 1, static_cast<int>(std::max<int64_t>(wait.count(), 0))) > 0;
}

void ShutdownWrite(Socket s) { shutdown(static_cast<int>(s), SHUT_WR); }

void Close(Socket s) { close(static_cast<int>(s)); }

void AddressOf(Socket s, bool peer, std::string& ip, int& port) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  int fd = static_cast<int>(s);
  int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                : getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // An address of another family leaves ip and port as they were, just like a failed call.
  if (rc != 0 || addr.sin_family != AF_INET) return;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
  ip = text;
  port = ntohs(addr.sin_port);
}

std::optional<size_t> OpenDescriptorLimit() {
  rlimit files{};
  // RLIM_INFINITY is reported as no limit; so is a failed getrlimit.
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) {
    return std::nullopt;
  }
  return static_cast<size_t>(files.rlim_cur);
}

namespace {

class EpollPoller : public Poller {
 public:
  EpollPoller(int epoll, int wake) : epoll_(epoll), wake_(wake) {}
  ~EpollPoller() override {
    close(epoll_);
    close(wake_);
  }

  bool Add(Socket s) override {
    epoll_event ev{};
    // EPOLLRDHUP also reports a peer that closed its end, so a closed connection ends the wait and
    // shows up among the ready sockets.
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = static_cast<int>(s);
    return epoll_ctl(epoll_, EPOLL_CTL_ADD, static_cast<int>(s), &ev) == 0;
  }

  void Remove(Socket s) override { epoll_ctl(epoll_, EPOLL_CTL_DEL, static_cast<int>(s), nullptr); }

  bool Wait(std::chrono::milliseconds timeout, std::vector<Socket>& ready, bool& failed) override {
    ready.clear();
    failed = false;
    epoll_event events[64];
    // At most 64 events per wait; epoll is level-triggered here, so sockets left over are reported
    // again by the next wait.
    int n = epoll_wait(epoll_, events, 64, static_cast<int>(timeout.count()));
    if (n < 0) {
      // An interrupted wait (EINTR) is not a failure: false, nothing ready, and `failed` unset.
      failed = errno != EINTR;
      return false;
    }
    bool woken = false;
    for (int i = 0; i < n; ++i) {
      if (events[i].data.fd == wake_) {
        uint64_t count;
        // Reading the eventfd resets its counter to zero, so several Wake calls before one wait
        // are reported once and it stops showing as readable.
        [[maybe_unused]] ssize_t r = read(wake_, &count, sizeof count);
        woken = true;
      } else {
        ready.push_back(events[i].data.fd);
      }
    }
    return woken;
  }

  void Wake() override {
    uint64_t one = 1;
    // Adds 1 to the eventfd's counter, which makes it readable and ends a thread's epoll_wait; the
    // write's result is ignored.
    [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
  }

 private:
  const int epoll_, wake_;
};

}  // namespace

std::unique_ptr<Poller> Poller::Make() {
  int epoll = epoll_create1(EPOLL_CLOEXEC);
  if (epoll < 0) return nullptr;
  int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    close(epoll);
    return nullptr;
  }
  // From here the poller owns both descriptors, so its destructor closes them on any later return.
  auto poller = std::make_unique<EpollPoller>(epoll, wake);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = wake;
  // The wake eventfd is watched like any socket; Wait tells it apart by its descriptor.
  if (epoll_ctl(epoll, EPOLL_CTL_ADD, wake, &ev) != 0) return nullptr;
  return poller;
}

}  // namespace quorel::net
