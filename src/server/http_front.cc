// Accepting, reading and handing over requests; see http_front.h.
#include "server/http_front.h"

#include <httplib.h>

#include <algorithm>
#include <functional>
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
// How long a worker waits on its connection for the client's next request
// after an answer, and how many workers may wait so at once (the others
// stay free for the requests that the reading thread hands over).
constexpr auto kLingerForNext = 3ms;
constexpr int kMaxLingering = static_cast<int>(kWorkerThreads / 2);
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
void sendNow(net::Socket fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ptrdiff_t n = net::Send(fd, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// What the HTTP library reads and writes for one request: the normalised
// request from memory, the answer to the client's socket, within a time
// limit for the whole answer, counted from its first byte (the time taken
// to work out the answer does not count). Small writes (an answer's head,
// a short body) are gathered and sent with the next large one or by
// Finish, so a short answer leaves in one segment instead of waking the
// client once for its head and again for its body.
// A connection's two addresses, read once: the library asks for them with
// every request.
struct ConnectionEnds {
  bool read = false;
  std::string peerIP, localIP;
  int peerPort = -1, localPort = -1;
};

class RequestStream final : public httplib::Stream {
 public:
  RequestStream(net::Socket fd, const std::string& head, const std::string& body,
                ConnectionEnds& ends)
      : fd_(fd), head_(head), body_(body), ends_(ends) {}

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
    if (pending_.size() + size <= kGatherBytes) {
      pending_.append(ptr, size);
      return failed_ ? -1 : static_cast<ssize_t>(size);
    }
    // A long write (a list's body) follows what was gathered (its head) in
    // the same packets, and is sent from the caller's bytes, uncopied.
    const bool longWrite = size > kGatherBytes;
    if (!Finish(longWrite)) return -1;
    if (!longWrite) {
      pending_.append(ptr, size);
      return static_cast<ssize_t>(size);
    }
    return sendAll(ptr, size) ? static_cast<ssize_t>(size) : -1;
  }

  void AfterAnswer(std::function<void()> work) { after_.push_back(std::move(work)); }
  void RunAfterAnswer() {
    for (auto& work : after_) work();
    after_.clear();
  }

  // Sends what was gathered; false when the answer could not be written.
  // `more` when more of the answer follows at once.
  bool Finish(bool more = false) {
    bool sent = sendAll(pending_.data(), pending_.size(), more);
    pending_.clear();
    return sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    readEnds();
    ip = ends_.peerIP;
    port = ends_.peerPort;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    readEnds();
    ip = ends_.localIP;
    port = ends_.localPort;
  }
  socket_t socket() const override { return static_cast<socket_t>(fd_); }

 private:
  static constexpr size_t kGatherBytes = 16 * 1024;

  void readEnds() const {
    if (ends_.read) return;
    net::AddressOf(fd_, true, ends_.peerIP, ends_.peerPort);
    net::AddressOf(fd_, false, ends_.localIP, ends_.localPort);
    ends_.read = true;
  }

  bool sendAll(const char* ptr, size_t size, bool more = false) {
    return sendEvery(size,
                     [&](size_t done) { return net::Send(fd_, ptr + done, size - done, more); });
  }

  // Calls `sendSome(bytesSentSoFar)` until `size` bytes are sent, waiting
  // for room in the socket within the answer's time limit.
  template <typename SendSome>
  bool sendEvery(size_t size, SendSome sendSome) {
    for (size_t written = 0; written < size && !failed_;) {
      ptrdiff_t n = sendSome(written);
      if (n > 0) {
        written += static_cast<size_t>(n);
      } else if (n == net::kWouldBlock) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now());
        if (!net::WaitWritable(fd_, left)) failed_ = true;
      } else {
        failed_ = true;
      }
    }
    return !failed_;
  }

  net::Socket fd_;
  const std::string& head_;
  const std::string& body_;
  ConnectionEnds& ends_;
  size_t offset_ = 0;
  std::optional<Clock::time_point> deadline_;
  bool failed_ = false;
  std::string pending_;  // written by the library, not yet sent
  std::vector<std::function<void()>> after_;
};

// The answer this worker thread is writing, if any.
thread_local RequestStream* tAnswering = nullptr;

}  // namespace

void HttpFront::AfterAnswer(std::function<void()> work) {
  if (tAnswering) {
    tAnswering->AfterAnswer(std::move(work));
  } else {
    work();
  }
}

struct HttpFront::Connection {
  Connection(net::Socket socket, const ReaderLimits& limits, const RequestReader::Admission& admits)
      : fd(socket), reader(limits, admits), since(Clock::now()) {}

  enum class Phase { kIdle, kReading, kAnswering, kLingering };

  // Takes what the client has sent, at most 1 MiB at a turn so that one
  // fast client cannot hold a thread; false when the connection failed.
  bool Receive() {
    char buf[64 * 1024];
    for (int turn = 0; turn < 16; ++turn) {
      ptrdiff_t n = net::Receive(fd, buf, sizeof buf);
      if (n > 0) {
        if (phase == Phase::kLingering) {
          drained += static_cast<size_t>(n);
        } else {
          in.append(buf, static_cast<size_t>(n));
        }
        if (static_cast<size_t>(n) < sizeof buf) return true;
      } else if (n == 0) {
        peerDone = true;
        return true;
      } else {
        return n == net::kWouldBlock;
      }
    }
    return true;
  }

  net::Socket fd;
  std::string in;  // received bytes not yet read into a request
  RequestReader reader;
  Phase phase = Phase::kIdle;
  Clock::time_point since;  // when the phase began
  bool peerDone = false;    // the client will send nothing more
  bool refused = false;     // a worker read a request that the reader refused
  size_t served = 0;
  size_t drained = 0;  // bytes dropped while lingering
  ConnectionEnds ends;
};

HttpFront::HttpFront(ReaderLimits limits, RequestReader::Admission admits, Serve serve)
    : limits_(limits), admits_(std::move(admits)), serve_(std::move(serve)) {}

HttpFront::~HttpFront() { Stop(); }

int HttpFront::Listen() {
  int port = 0;
  listener_ = net::ListenLoopback(&port);
  return listener_ == net::kNoSocket ? 0 : port;
}

size_t HttpFront::ConnectionLimit() {
  std::optional<size_t> limit = net::OpenDescriptorLimit();
  if (!limit || *limit >= kMaxConnections + kReservedDescriptors) return kMaxConnections;
  const size_t soft = *limit;
  return std::max<size_t>(soft > kReservedDescriptors ? soft - kReservedDescriptors : 0,
                          std::max<size_t>(soft / 2, 1));
}

bool HttpFront::Run() {
  maxConnections_ = ConnectionLimit();
  poller_ = net::Poller::Make();
  if (!poller_) return false;
  listenerWatched_ = poller_->Add(listener_);
  reader_ = std::thread([this] { readLoop(); });
  for (size_t i = 0; i < kWorkerThreads; ++i) workers_.emplace_back([this] { worker(); });
  return true;
}

void HttpFront::Stop() {
  if (reader_.joinable()) {
    stopping_ = true;
    poller_->Wake();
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
  if (listener_ != net::kNoSocket) net::Close(listener_);
  listener_ = net::kNoSocket;
  poller_.reset();
}

void HttpFront::readLoop() {
  std::vector<net::Socket> ready;
  Clock::time_point lastSweep = Clock::now();
  while (!stopping_) {
    bool failed = false;
    if (poller_->Wait(std::chrono::milliseconds(50), ready, failed)) takeReturned();
    if (failed) break;
    for (net::Socket fd : ready) {
      if (fd == listener_) {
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
    net::Socket fd = net::kNoSocket;
    net::Accepted accepted = net::Accept(listener_, &fd);
    if (accepted == net::Accepted::kRetry) continue;
    if (accepted == net::Accepted::kNone) return;
    if (accepted == net::Accepted::kNoRoom) {
      if (evictOne()) continue;
      break;
    }
    if (accepted == net::Accepted::kFailed) {
      // The listener itself failed: the open connections are still served.
      poller_->Remove(listener_);
      listenerWatched_ = false;
      listenerFailed_ = true;
      return;
    }
    // A waiting connection makes room for the new one; when none waits,
    // the new one is turned away.
    if (open_ >= maxConnections_ && !evictOne()) {
      net::Close(fd);
      break;
    }
    auto c = std::make_unique<Connection>(fd, limits_, admits_);
    poller_->Add(fd);
    connections_.emplace(fd, std::move(c));
    ++open_;
  }
  // No room for another socket: stop watching the listener for a moment
  // instead of waking up for it again and again.
  poller_->Remove(listener_);
  listenerWatched_ = false;
  acceptPausedUntil_ = Clock::now() + kAcceptPause;
}

void HttpFront::onReadable(Connection& c) {
  if (!c.Receive()) {
    closeConnection(c);
    return;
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
  poller_->Remove(c.fd);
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
  net::ShutdownWrite(c.fd);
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
    listenerWatched_ = poller_->Add(listener_);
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
  net::Socket fd = c.fd;
  poller_->Remove(fd);
  connections_.erase(fd);
  closeSocket(fd);
}

void HttpFront::closeSocket(net::Socket fd) {
  net::Close(fd);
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
    poller_->Add(c.fd);
    connections_.emplace(c.fd, std::move(owned));
    if (c.refused) {
      answerAndLinger(c, c.reader.refusal().status, c.reader.refusal().code);
    } else {
      // The next request may already be buffered.
      advance(c);
    }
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
    bool keep = answer(*c);
    while (keep && !stopping_) {
      Next next = nextRequestHere(*c);
      if (next == Next::kHandBack) break;
      keep = next == Next::kAnswer && answer(*c);
    }
    if (keep) {
      std::lock_guard<std::mutex> lock(mu_);
      if (!stopping_) returned_.push_back(std::move(c));
    }
    if (c) {
      closeSocket(c->fd);
    } else {
      poller_->Wake();
    }
  }
}

bool HttpFront::answer(Connection& c) {
  // A client that has finished sending may still have requests buffered:
  // the connection is closed once they are read.
  bool closeAfter =
      stopping_ || (c.peerDone && c.in.empty()) || ++c.served >= kMaxRequestsPerConnection;
  RequestStream stream(c.fd, c.reader.head(), c.reader.body(), c.ends);
  tAnswering = &stream;
  bool keep = serve_(stream, closeAfter) && !closeAfter;
  tAnswering = nullptr;
  keep = stream.Finish() && keep;
  stream.RunAfterAnswer();
  return keep;
}

HttpFront::Next HttpFront::nextRequestHere(Connection& c) {
  // Anything already buffered (pipelined requests, the end of the stream)
  // is left to the reading thread, as is the wait once enough workers wait.
  if (!c.in.empty() || c.peerDone) return Next::kHandBack;
  if (lingering_.fetch_add(1) >= kMaxLingering) {
    lingering_.fetch_sub(1);
    return Next::kHandBack;
  }
  const bool readable = net::WaitReadable(c.fd, kLingerForNext);
  lingering_.fetch_sub(1);
  if (!readable || stopping_) return Next::kHandBack;
  if (!c.Receive()) return Next::kClose;
  switch (c.reader.Read(c.in)) {
    case RequestReader::Outcome::kRequest:
      return Next::kAnswer;
    case RequestReader::Outcome::kRefused:
      c.refused = true;
      return Next::kHandBack;
    case RequestReader::Outcome::kNeedMore:
      return Next::kHandBack;
  }
  return Next::kHandBack;
}

}  // namespace quorel
