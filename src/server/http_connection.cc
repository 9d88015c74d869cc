// One client's connection; see http_connection.h.
#include "server/http_connection.h"

#include <array>
#include <vector>
#include <boost/asio/buffer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

namespace quorel {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;
using namespace std::chrono_literals;

// From a request's first byte to its last.
constexpr auto kRequestTime = 5s;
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
// What an idle connection reads its next request's first bytes into: a
// browser's whole head, most often.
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
  connections_.Add(this);
}

HttpConnection::~HttpConnection() { connections_.Remove(this); }

void HttpConnection::Start() {
  asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->awaitRequest(); });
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
  arm(connections_.open() > kCrowdedConnections ? Clock::duration(kCrowdedIdleTime)
                                                : Clock::duration(kIdleTime));
  socket_.async_read_some(buffer_.prepare(kFirstRead),
                          [self = shared_from_this()](const error_code& ec, size_t n) {
                            if (ec) {
                              self->closeNow();
                              return;
                            }
                            self->buffer_.commit(n);
                            self->awaitRequest();
                          });
}

void HttpConnection::beginRequest() {
  enter(Phase::kReading);
  arm(kRequestTime);
  timedOut_ = false;
  parser_.emplace(policy_.limits, policy_.admits);
  http::async_read_header(
      socket_, buffer_, *parser_,
      [self = shared_from_this()](const error_code& ec, size_t) { self->onHead(ec); });
}

void HttpConnection::onHead(const error_code& ec) {
  if (ec) {
    onReadFailed(ec);
    return;
  }
  if (!parser_->wantsContinue()) {
    readBody();
    return;
  }
  // The client waits for leave to send its body, unless what it has sent
  // already holds it.
  if (!parseBuffered()) return;
  if (parser_->is_done()) {
    answer();
    return;
  }
  asio::async_write(socket_, asio::buffer(kContinue),
                    [self = shared_from_this()](const error_code& ec, size_t) {
                      if (ec) {
                        self->closeNow();
                        return;
                      }
                      self->readBody();
                    });
}

bool HttpConnection::parseBuffered() {
  parser_->eager(true);
  error_code ec;
  while (buffer_.size() > 0 && !parser_->is_done()) {
    buffer_.consume(parser_->put(buffer_.data(), ec));
    if (ec == http::error::need_more) break;
    if (ec) {
      onReadFailed(ec);
      return false;
    }
  }
  return true;
}

void HttpConnection::readBody() {
  if (parser_->is_done()) {
    answer();
    return;
  }
  // A body is read in large pieces, whatever the head needed.
  buffer_.reserve(kBodyRead);
  http::async_read(socket_, buffer_, *parser_,
                   [self = shared_from_this()](const error_code& ec, size_t) {
                     if (ec) {
                       self->onReadFailed(ec);
                     } else {
                       self->answer();
                     }
                   });
}

void HttpConnection::onReadFailed(const error_code& ec) {
  if (timedOut_) {
    refuse({408, "TIMEOUT"});
    return;
  }
  // The client went away before its request was whole: nobody to answer.
  const bool parseError = ec.category() == http::make_error_code(http::error::bad_value).category();
  if (!parseError || ec == http::error::end_of_stream || ec == http::error::partial_message) {
    closeNow();
    return;
  }
  refuse(parser_->RefusalFor(ec));
}

void HttpConnection::answer() {
  disarm();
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
  write(std::move(answer), headRequest, announceClose);
}

void HttpConnection::write(Answer answer, bool headRequest, bool announceClose) {
  answer_ = std::move(answer);
  head_ = AnswerHead(answer_, headRequest, announceClose ? "" : kKeepAlive);
  arm(kWriteTime);
  // The head and the body leave in one gathered write.
  const std::array<asio::const_buffer, 2> buffers = {
      asio::buffer(head_), headRequest ? asio::const_buffer() : asio::buffer(answer_.body)};
  asio::async_write(socket_, buffers, [self = shared_from_this()](const error_code& ec, size_t) {
    self->onWritten(ec);
  });
}

void HttpConnection::onWritten(const error_code& ec) {
  disarm();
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
  } else {
    awaitRequest();
  }
}

void HttpConnection::refuse(const Refusal& refusal) {
  disarm();
  enter(Phase::kAnswering);
  parser_.reset();
  lingerAfter_ = true;
  write(ErrorAnswer(refusal.status, refusal.code), false, true);
}

void HttpConnection::linger() {
  error_code ignored;
  socket_.shutdown(asio::socket_base::shutdown_send, ignored);
  enter(Phase::kLingering);
  arm(kLingerTime);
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
  disarm();
  error_code ignored;
  socket_.close(ignored);
}

void HttpConnection::enter(Phase phase) {
  // Once closing, always closing: the register does not close it again.
  Phase current = phase_;
  while (current != Phase::kClosing && !phase_.compare_exchange_weak(current, phase)) {
  }
  since_ = Clock::now().time_since_epoch().count();
}

void HttpConnection::arm(Clock::duration limit) {
  const uint64_t arming = ++timerArmings_;
  timer_.expires_after(limit);
  timer_.async_wait([self = shared_from_this(), arming](const error_code& ec) {
    if (!ec && arming == self->timerArmings_) self->onTimeUp();
  });
}

void HttpConnection::disarm() {
  ++timerArmings_;
  timer_.cancel();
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
