// Accepting, reading and handing over requests; see http_front.h.
#include "server/http_front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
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
#include <optional>
#include <string>

namespace quorel {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Workers only answer complete requests, which takes them little time.
constexpr size_t kWorkerThreads = 16;
// From a request's first byte to its last.
constexpr auto kRequestTime = 5s;
// Between requests on one connection (the library announces it as the
// Keep-Alive time-out), and when many connections are open.
constexpr auto kIdleTime = 5s;
constexpr auto kCrowdedIdleTime = 250ms;
constexpr size_t kCrowdedConnections = 64;
constexpr size_t kMaxConnections = 4096;
// Descriptors that connections leave to the rest of the process (the
// store's saves, the sync's connections, the window) under the open-file
// limit; under a small limit, half of it.
constexpr size_t kReservedDescriptors = 64;
// After an error answer, how long and how much of the client's remaining
// bytes are drained before the connection is closed.
constexpr auto kLingerTime = 3s;
constexpr size_t kMaxLingerBytes = 64u << 20;
// To write one whole answer.
constexpr auto kWriteTime = 10s;
// As announced in the Keep-Alive header.
constexpr size_t kMaxRequestsPerConnection = 10000;
constexpr auto kSweepEvery = 100ms;
constexpr auto kAcceptPause = 50ms;

const char* reasonPhrase(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 431:
      return "Request Header Fields Too Large";
    case 501:
      return "Not Implemented";
    default:
      return "Error";
  }
}

// Writes what the socket takes now; the few bytes of an interim or error
// answer always fit in a fresh socket's buffer.
void sendNow(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void addressOf(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                : getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0 || addr.sin_family != AF_INET) return;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
  ip = text;
  port = ntohs(addr.sin_port);
}

// What the HTTP library reads and writes for one request: the normalised
// request from memory, the answer to the client's socket, within a time
// limit for the whole answer, counted from its first byte (the time taken
// to work out the answer does not count).
class RequestStream final : public httplib::Stream {
 public:
  RequestStream(int fd, const std::string& head, const std::string& body)
      : fd_(fd), head_(head), body_(body) {}

  bool is_readable() const override { return offset_ < head_.size() + body_.size(); }
  bool is_writable() const override {
    return !failed_ && (!deadline_ || Clock::now() < *deadline_);
  }

  ssize_t read(char* ptr, size_t size) override {
    size_t copied = 0;
    while (copied < size && is_readable()) {
      std::string_view part = offset_ < head_.size()
                                  ? std::string_view(head_).substr(offset_)
                                  : std::string_view(body_).substr(offset_ - head_.size());
      size_t n = std::min(size - copied, part.size());
      std::copy_n(part.data(), n, ptr + copied);
      copied += n;
      offset_ += n;
    }
    return static_cast<ssize_t>(copied);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!deadline_) deadline_ = Clock::now() + kWriteTime;
    size_t written = 0;
    while (written < size && !failed_) {
      ssize_t n = send(fd_, ptr + written, size - written, MSG_NOSIGNAL);
      if (n > 0) {
        written += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now());
        pollfd p{fd_, POLLOUT, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) < 0) failed_ = true;
      } else {
        failed_ = true;
      }
    }
    return failed_ ? -1 : static_cast<ssize_t>(written);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    addressOf(fd_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    addressOf(fd_, false, ip, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  int fd_;
  const std::string& head_;
  const std::string& body_;
  size_t offset_ = 0;
  std::optional<Clock::time_point> deadline_;
  bool failed_ = false;
};

}  // namespace

struct HttpFront::Connection {
  Connection(int socket, const ReaderLimits& limits, const RequestReader::Admission& admits)
      : fd(socket), reader(limits, admits), since(Clock::now()) {}

  enum class Phase { kIdle, kReading, kAnswering, kLingering };

  int fd;
  std::string in;  // received bytes not yet read into a request
  RequestReader reader;
  Phase phase = Phase::kIdle;
  Clock::time_point since;  // when the phase began
  bool peerDone = false;    // the client will send nothing more
  size_t served = 0;
  size_t drained = 0;  // bytes dropped while lingering
};

HttpFront::HttpFront(ReaderLimits limits, RequestReader::Admission admits, Serve serve)
    : limits_(limits), admits_(std::move(admits)), serve_(std::move(serve)) {}

HttpFront::~HttpFront() { Stop(); }

int HttpFront::Listen() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(fd, SOMAXCONN) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return 0;
  }
  listener_ = fd;
  return ntohs(addr.sin_port);
}

size_t HttpFront::ConnectionLimit() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY ||
      files.rlim_cur >= kMaxConnections + kReservedDescriptors) {
    return kMaxConnections;
  }
  const size_t soft = static_cast<size_t>(files.rlim_cur);
  return std::max<size_t>(soft > kReservedDescriptors ? soft - kReservedDescriptors : 0,
                          std::max<size_t>(soft / 2, 1));
}

bool HttpFront::Run() {
  maxConnections_ = ConnectionLimit();
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) return false;
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_ < 0) return false;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = wake_;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev) != 0) return false;
  ev.data.fd = listener_;
  listenerWatched_ = epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_, &ev) == 0;
  reader_ = std::thread([this] { readLoop(); });
  for (size_t i = 0; i < kWorkerThreads; ++i) workers_.emplace_back([this] { worker(); });
  return true;
}

void HttpFront::Stop() {
  if (reader_.joinable()) {
    stopping_ = true;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
    reader_.join();
    {
      std::lock_guard<std::mutex> lock(mu_);
      workersStop_ = true;
    }
    work_.notify_all();
    for (std::thread& w : workers_) w.join();
    workers_.clear();
    for (ConnectionPtr& c : ready_) closeSocket(c->fd);
    for (ConnectionPtr& c : returned_) closeSocket(c->fd);
    ready_.clear();
    returned_.clear();
  }
  for (int* fd : {&listener_, &epoll_, &wake_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void HttpFront::readLoop() {
  epoll_event events[64];
  Clock::time_point lastSweep = Clock::now();
  while (!stopping_) {
    int n = epoll_wait(epoll_, events, 64, 50);
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      int fd = events[i].data.fd;
      if (fd == wake_) {
        uint64_t count;
        [[maybe_unused]] ssize_t r = ::read(wake_, &count, sizeof count);
        takeReturned();
      } else if (fd == listener_) {
        acceptAll();
      } else if (auto it = connections_.find(fd); it != connections_.end()) {
        onReadable(*it->second);
      }
    }
    if (Clock::now() - lastSweep >= kSweepEvery) {
      sweep();
      lastSweep = Clock::now();
    }
  }
  for (auto& [fd, c] : connections_) closeSocket(fd);
  connections_.clear();
}

void HttpFront::acceptAll() {
  for (;;) {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        if (evictOne()) continue;
        break;
      }
      // The listener itself failed: the open connections are still served.
      epoll_ctl(epoll_, EPOLL_CTL_DEL, listener_, nullptr);
      listenerWatched_ = false;
      listenerFailed_ = true;
      return;
    }
    // A waiting connection makes room for the new one; when none waits,
    // the new one is turned away.
    if (open_ >= maxConnections_ && !evictOne()) {
      close(fd);
      break;
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto c = std::make_unique<Connection>(fd, limits_, admits_);
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = fd;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
    connections_.emplace(fd, std::move(c));
    ++open_;
  }
  // No room for another socket: stop watching the listener for a moment
  // instead of waking up for it again and again.
  epoll_ctl(epoll_, EPOLL_CTL_DEL, listener_, nullptr);
  listenerWatched_ = false;
  acceptPausedUntil_ = Clock::now() + kAcceptPause;
}

void HttpFront::onReadable(Connection& c) {
  char buf[64 * 1024];
  // At most 1 MiB at a turn, so that one fast client cannot hold the loop.
  for (int turn = 0; turn < 16; ++turn) {
    ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n > 0) {
      if (c.phase == Connection::Phase::kLingering) {
        c.drained += static_cast<size_t>(n);
      } else {
        c.in.append(buf, static_cast<size_t>(n));
      }
      if (static_cast<size_t>(n) < sizeof buf) break;
    } else if (n == 0) {
      c.peerDone = true;
      break;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      break;
    } else {
      closeConnection(c);
      return;
    }
  }
  if (c.phase == Connection::Phase::kLingering) {
    if (c.peerDone || c.drained > kMaxLingerBytes) closeConnection(c);
    return;
  }
  advance(c);
}

void HttpFront::advance(Connection& c) {
  switch (c.reader.Read(c.in)) {
    case RequestReader::Outcome::kRequest:
      handOff(c);
      return;
    case RequestReader::Outcome::kRefused:
      answerAndLinger(c, c.reader.refusal().status, c.reader.refusal().code);
      return;
    case RequestReader::Outcome::kNeedMore:
      break;
  }
  if (c.peerDone) {
    closeConnection(c);
    return;
  }
  if (c.phase == Connection::Phase::kIdle && c.reader.InRequest(c.in)) {
    c.phase = Connection::Phase::kReading;
    c.since = Clock::now();
  }
  if (c.reader.TakeContinue()) sendNow(c.fd, "HTTP/1.1 100 Continue\r\n\r\n");
}

void HttpFront::handOff(Connection& c) {
  epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
  c.phase = Connection::Phase::kAnswering;
  auto it = connections_.find(c.fd);
  ConnectionPtr owned = std::move(it->second);
  connections_.erase(it);
  {
    std::lock_guard<std::mutex> lock(mu_);
    ready_.push_back(std::move(owned));
  }
  work_.notify_one();
}

void HttpFront::answerAndLinger(Connection& c, int status, std::string_view code) {
  std::string body = "{\"error\":\"" + std::string(code) + "\"}\n";
  sendNow(c.fd, "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) +
                    "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nContent-Type: application/json; charset=utf-8\r\n\r\n" + body);
  shutdown(c.fd, SHUT_WR);
  c.in.clear();
  c.in.shrink_to_fit();
  c.phase = Connection::Phase::kLingering;
  c.since = Clock::now();
  if (c.peerDone) closeConnection(c);
}

void HttpFront::sweep() {
  const Clock::time_point now = Clock::now();
  const auto idleTime =
      open_ > kCrowdedConnections ? Clock::duration(kCrowdedIdleTime) : Clock::duration(kIdleTime);
  std::vector<Connection*> expired;
  for (auto& [fd, c] : connections_) {
    auto age = now - c->since;
    if ((c->phase == Connection::Phase::kIdle && age > idleTime) ||
        (c->phase == Connection::Phase::kReading && age > kRequestTime) ||
        (c->phase == Connection::Phase::kLingering && age > kLingerTime)) {
      expired.push_back(c.get());
    }
  }
  for (Connection* c : expired) {
    if (c->phase == Connection::Phase::kReading) {
      answerAndLinger(*c, 408, "TIMEOUT");
    } else {
      closeConnection(*c);
    }
  }
  if (!listenerWatched_ && !listenerFailed_ && now >= acceptPausedUntil_) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listener_;
    listenerWatched_ = epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_, &ev) == 0;
  }
}

bool HttpFront::evictOne() {
  // A lingering connection first, then the longest idle, then the request
  // that has taken longest to arrive.
  auto rank = [](Connection::Phase p) {
    switch (p) {
      case Connection::Phase::kLingering:
        return 0;
      case Connection::Phase::kIdle:
        return 1;
      default:
        return 2;
    }
  };
  Connection* victim = nullptr;
  for (auto& [fd, c] : connections_) {
    if (!victim || rank(c->phase) < rank(victim->phase) ||
        (rank(c->phase) == rank(victim->phase) && c->since < victim->since)) {
      victim = c.get();
    }
  }
  if (!victim) return false;
  closeConnection(*victim);
  return true;
}

void HttpFront::closeConnection(Connection& c) {
  int fd = c.fd;
  connections_.erase(fd);
  closeSocket(fd);
}

void HttpFront::closeSocket(int fd) {
  close(fd);
  --open_;
}

void HttpFront::takeReturned() {
  std::vector<ConnectionPtr> back;
  {
    std::lock_guard<std::mutex> lock(mu_);
    back.swap(returned_);
  }
  for (ConnectionPtr& owned : back) {
    Connection& c = *owned;
    c.phase = Connection::Phase::kIdle;
    c.since = Clock::now();
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = c.fd;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, c.fd, &ev);
    connections_.emplace(c.fd, std::move(owned));
    // The next request may already be buffered.
    advance(c);
  }
}

void HttpFront::worker() {
  for (;;) {
    ConnectionPtr c;
    {
      std::unique_lock<std::mutex> lock(mu_);
      work_.wait(lock, [this] { return workersStop_ || !ready_.empty(); });
      if (workersStop_) return;
      c = std::move(ready_.front());
      ready_.pop_front();
    }
    // A client that has finished sending may still have requests buffered:
    // the connection is closed once they are read.
    bool closeAfter =
        stopping_ || (c->peerDone && c->in.empty()) || ++c->served >= kMaxRequestsPerConnection;
    RequestStream stream(c->fd, c->reader.head(), c->reader.body());
    bool keep = serve_(stream, closeAfter) && !closeAfter;
    if (keep) {
      std::lock_guard<std::mutex> lock(mu_);
      if (!stopping_) returned_.push_back(std::move(c));
    }
    if (c) {
      closeSocket(c->fd);
    } else {
      uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
    }
  }
}

}  // namespace quorel
