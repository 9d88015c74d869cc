// One client's connection; see http_connection.h.
#include "server/http_connection.h"

#include <algorithm>
#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <cstdint>
#include <vector>

namespace quorel {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;
using namespace std::chrono_literals;

// Between requests on one connection (announced as the Keep-Alive
// time-out), and when many connections are open.
constexpr auto kIdleTime = 5s;
constexpr auto kCrowdedIdleTime = 250ms;
constexpr size_t kCrowdedConnections = 64;
// After a refusal, how long and how much of the client's remaining bytes
// are drained before the connection is closed.
constexpr auto kLingerTime = 3s;
constexpr size_t kMaxLingerBytes = 64u << 20;
// To write one whole answer.
constexpr auto kWriteTime = 10s;
// As announced in the Keep-Alive header.
constexpr size_t kMaxRequestsPerConnection = 10000;
constexpr std::string_view kKeepAlive = "timeout=5, max=10000";
// What an idle connection reads its next request's first bytes into (a
// browser's whole head, most often), and the pieces a body is read in.
constexpr size_t kFirstRead = 4096;
constexpr size_t kBodyRead = 64u << 10;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace

HttpConnection::HttpConnection(asio::ip::tcp::socket socket, const ConnectionPolicy& policy,
                               ConnectionRegister& connections)
    : socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      // Room for a whole head (Beast's limit bounds its request line and
      // its fields apart) and trailers.
      buffer_(2 * policy.limits.maxHeadBytes),
      policy_(policy),
      connections_(connections),
      since_(Clock::now().time_since_epoch().count()) {
  error_code ec;
  const auto remote = socket_.remote_endpoint(ec);
  if (!ec) peer_ = remote.address().to_string();
  connections_.Add(this);
}

HttpConnection::~HttpConnection() { connections_.Remove(this); }

void HttpConnection::Start() {
  asio::dispatch(socket_.get_executor(), [self = shared_from_this()] {
    // What the socket takes at once is sent without waiting (see send).
    error_code ignored;
    self->socket_.non_blocking(true, ignored);
    self->awaitRequest();
  });
}

void HttpConnection::Close(std::function<void()> then) {
  enter(Phase::kClosing);
  asio::post(socket_.get_executor(), [self = shared_from_this(), then = std::move(then)] {
    self->closeNow();
    if (then) then();
  });
}

void HttpConnection::awaitRequest() {
  // Empty lines before a request line are skipped (RFC 9112, 2.2).
  while (buffer_.size() >= 2 &&
         std::string_view(static_cast<const char*>(buffer_.data().data()), 2) == "\r\n") {
    buffer_.consume(2);
  }
  if (buffer_.size() > 0) {
    beginRequest();
    return;
  }
  // A connection that waits holds no more memory than its first read needs.
  buffer_.shrink_to_fit();
  enter(Phase::kIdle);
  setDeadline(connections_.open() > kCrowdedConnections ? Clock::duration(kCrowdedIdleTime)
                                                        : Clock::duration(kIdleTime));
  readMore();
}

void HttpConnection::beginRequest() {
  enter(Phase::kReading);
  setDeadline(policy_.requestTime);
  timedOut_ = false;
  continueOwed_ = false;
  parser_.emplace(policy_.limits, policy_.admits, policy_.bodies);
  parser_->request().peer = peer_;
  parse();
}

void HttpConnection::readMore() {
  if (continueOwed_) {
    // The client waits for leave to send the body it announced, and what
    // it has sent so far does not hold it.
    continueOwed_ = false;
    send({asio::buffer(kContinue), asio::const_buffer()}, [this](const error_code& ec) {
      if (ec) {
        closeNow();
      } else {
        readMore();
      }
    });
    return;
  }
  // A head is read in small pieces (it is small), a body in large ones.
  const size_t wanted = parser_ && parser_->is_header_done() ? kBodyRead : kFirstRead;
  const size_t room = buffer_.max_size() - buffer_.size();
  if (room == 0) {
    // Trailers too large to hold.
    refuse(parser_->RefusalFor(http::error::buffer_overflow));
    return;
  }
  socket_.async_read_some(buffer_.prepare(std::min(wanted, room)),
                          [self = shared_from_this()](const error_code& ec, size_t n) {
                            // A read that had already ended when time ran
                            // out is not cancelled: its bytes come too late.
                            if (ec || self->timedOut_) {
                              self->onReadFailed(ec);
                              return;
                            }
                            self->buffer_.commit(n);
                            if (self->parser_) {
                              self->parse();
                            } else {
                              self->awaitRequest();
                            }
                          });
}

void HttpConnection::parse() {
  while (!parser_->is_done()) {
    if (buffer_.size() == 0) {
      readMore();
      return;
    }
    error_code ec;
    const size_t used = parser_->put(buffer_.data(), ec);
    buffer_.consume(used);
    // Nothing taken is as good as asking for more: the rest of a piece is
    // still to come.
    if (ec == http::error::need_more || (!ec && used == 0)) {
      readMore();
      return;
    }
    if (ec) {
      onReadFailed(ec);
      return;
    }
    // The parser stops once the head is complete (and judged); the body is
    // read on from there in one go.
    if (parser_->is_header_done() && !parser_->eager()) {
      parser_->eager(true);
      continueOwed_ = parser_->wantsContinue();
    }
  }
  // Whole, whether or not the client waited for leave to send the body.
  continueOwed_ = false;
  answer();
}

void HttpConnection::onReadFailed(const error_code& ec) {
  if (timedOut_) {
    refuse({408, "TIMEOUT"});
    return;
  }
  // A parse error refuses the request; anything else (the client went
  // away, the connection was closed) ends the connection without answer.
  if (parser_ && ec.category() == http::make_error_code(http::error::bad_value).category()) {
    refuse(parser_->RefusalFor(ec));
    return;
  }
  closeNow();
}

void HttpConnection::answer() {
  clearDeadline();
  enter(Phase::kAnswering);
  const Request& request = parser_->request();
  Answer answer;
  try {
    answer = policy_.respond(request);
  } catch (const std::exception&) {
    // A failure while working out one answer ends neither the connection
    // nor the process.
    answer = EmptyAnswer(500);
  }
  // The client asks to close, or has sent as many requests as it may: the
  // answer says so. An HTTP/1.0 client is let go after its answer unless
  // it asks to keep the connection, by that exact word.
  const std::string* connection = request.Find("Connection");
  const bool announceClose =
      ++served_ >= kMaxRequestsPerConnection || (connection && *connection == "close");
  closeAfter_ =
      announceClose || (request.version == 10 && !(connection && *connection == "Keep-Alive"));
  const bool headRequest = request.method == "HEAD";
  parser_.reset();

  answer_ = std::move(answer);
  head_ = AnswerHead(answer_, headRequest, announceClose ? "" : kKeepAlive);
  setDeadline(kWriteTime);
  send({asio::buffer(head_), headRequest ? asio::const_buffer() : asio::buffer(answer_.body)},
       [this](const error_code& ec) { onWritten(ec); });
}

void HttpConnection::send(std::array<asio::const_buffer, 2> buffers,
                          std::function<void(const error_code&)> then) {
  // The socket does not block: what it takes at once leaves here.
  for (;;) {
    if (buffers[0].size() + buffers[1].size() == 0) {
      then(error_code());
      return;
    }
    error_code ec;
    size_t n = socket_.write_some(buffers, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) break;
    if (ec) {
      then(ec);
      return;
    }
    const size_t first = std::min(n, buffers[0].size());
    buffers[0] += first;
    buffers[1] += n - first;
  }
  // The rest as fast as the client reads it: as much as the socket takes
  // each time, rather than Asio's usual 64 KiB.
  asio::async_write(
      socket_, buffers, [](const error_code& ec, size_t) -> size_t { return ec ? 0 : SIZE_MAX; },
      [self = shared_from_this(), then = std::move(then)](const error_code& ec, size_t) {
        then(ec);
      });
}

void HttpConnection::onWritten(const error_code& ec) {
  clearDeadline();
  Answer written = std::move(answer_);
  answer_ = Answer();
  if (written.afterAnswer) written.afterAnswer();
  if (ec) {
    closeNow();
  } else if (lingerAfter_) {
    linger();
  } else if (closeAfter_) {
    error_code ignored;
    socket_.shutdown(asio::socket_base::shutdown_send, ignored);
    closeNow();
  } else if (buffer_.size() > 0) {
    // Pipelined requests are queued on the strand after this handler, on
    // the same thread: a long run of them does not deepen the stack.
    asio::defer(socket_.get_executor(), [self = shared_from_this()] { self->awaitRequest(); });
  } else {
    awaitRequest();
  }
}

void HttpConnection::refuse(const Refusal& refusal) {
  enter(Phase::kAnswering);
  parser_.reset();
  continueOwed_ = false;
  lingerAfter_ = true;
  answer_ = ErrorAnswer(refusal.status, refusal.code);
  head_ = AnswerHead(answer_, false, "");
  setDeadline(kWriteTime);
  send({asio::buffer(head_), asio::buffer(answer_.body)},
       [this](const error_code& ec) { onWritten(ec); });
}

void HttpConnection::linger() {
  error_code ignored;
  socket_.shutdown(asio::socket_base::shutdown_send, ignored);
  enter(Phase::kLingering);
  setDeadline(kLingerTime);
  buffer_.clear();
  drain();
}

void HttpConnection::drain() {
  socket_.async_read_some(buffer_.prepare(buffer_.max_size()),
                          [self = shared_from_this()](const error_code& ec, size_t n) {
                            self->drained_ += n;
                            if (ec || self->drained_ > kMaxLingerBytes) {
                              self->closeNow();
                              return;
                            }
                            self->drain();
                          });
}

void HttpConnection::closeNow() {
  clearDeadline();
  error_code ignored;
  timer_.cancel();
  socket_.close(ignored);
}

void HttpConnection::enter(Phase phase) {
  // Once closing, always closing: the register does not close it again.
  Phase current = phase_;
  while (current != Phase::kClosing && !phase_.compare_exchange_weak(current, phase)) {
  }
  since_ = Clock::now().time_since_epoch().count();
}

void HttpConnection::setDeadline(Clock::duration limit) {
  deadline_ = Clock::now() + limit;
  if (timerWaiting_ && timer_.expiry() <= deadline_) return;
  waitForDeadline();
}

void HttpConnection::waitForDeadline() {
  // Moving the expiry ends the wait under way, which then finds itself
  // replaced.
  timer_.expires_at(deadline_);
  timerWaiting_ = true;
  const uint64_t wait = ++timerWaits_;
  timer_.async_wait([self = shared_from_this(), wait](const error_code& ec) {
    if (ec || wait != self->timerWaits_) return;
    self->timerWaiting_ = false;
    if (self->deadline_ == Clock::time_point::max()) return;
    if (Clock::now() < self->deadline_) {
      self->waitForDeadline();
    } else {
      self->onTimeUp();
    }
  });
}

void HttpConnection::onTimeUp() {
  if (phase_ == Phase::kReading) {
    // The pending read ends, and the request is refused.
    timedOut_ = true;
    error_code ignored;
    socket_.cancel(ignored);
  } else {
    closeNow();
  }
}

void ConnectionRegister::Add(HttpConnection* connection) {
  std::lock_guard<std::mutex> lock(mu_);
  connections_.insert(connection);
  open_ = connections_.size();
}

void ConnectionRegister::Remove(HttpConnection* connection) {
  std::lock_guard<std::mutex> lock(mu_);
  connections_.erase(connection);
  open_ = connections_.size();
}

bool ConnectionRegister::CloseOne(std::function<void()> closed) {
  // Lower ranks go first; connections being answered or closed never.
  constexpr int kNever = 3;
  auto rank = [](HttpConnection::Phase p) {
    switch (p) {
      case HttpConnection::Phase::kLingering:
        return 0;
      case HttpConnection::Phase::kIdle:
        return 1;
      case HttpConnection::Phase::kReading:
        return 2;
      case HttpConnection::Phase::kAnswering:
      case HttpConnection::Phase::kClosing:
        break;
    }
    return kNever;
  };
  std::shared_ptr<HttpConnection> victim;
  // Let go of only once the lock is released: the last hold on a
  // connection ends it, and its end takes the lock.
  std::vector<std::shared_ptr<HttpConnection>> passedOver;
  int victimRank = kNever;
  HttpConnection::Clock::time_point victimSince;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (HttpConnection* c : connections_) {
      const int r = rank(c->phase());
      const auto since = c->since();
      if (r > victimRank || (r == victimRank && since >= victimSince)) continue;
      // A connection whose last handler is ending cannot be held any more.
      if (std::shared_ptr<HttpConnection> held = c->weak_from_this().lock()) {
        if (victim) passedOver.push_back(std::move(victim));
        victim = std::move(held);
        victimRank = r;
        victimSince = since;
      }
    }
  }
  if (!victim) return false;
  victim->Close(std::move(closed));
  return true;
}

}  // namespace quorel
