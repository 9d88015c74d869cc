// HttpConnection: one client's connection to the server, from its accept
// to its close, with all of its work on its own strand of the server's
// threads.
//
// Requests are read one after another with RequestParser (pipelined ones
// in order); each is answered by `respond` on the strand, its answer
// written whole, then its after-answer step runs, before the next request
// is read. What is already buffered is parsed, and what the socket takes
// is sent, in place: only a wait for the client goes through Asio, since
// every operation that Asio completes costs a hand-over between its
// threads.
// One Asio timer bounds each phase:
// - waiting between requests: a few seconds, a fraction of a second when
//   many connections are open;
// - reading a request: it must arrive whole within a few seconds of its
//   first byte, else it is refused (408);
// - writing an answer: a few seconds, counted from its first byte (working
//   it out does not count).
// A refused request is answered with its JSON error; the connection is then
// closed once the client's remaining bytes have been drained for a moment
// (or up to a limit), so that the answer is not lost to a reset.
//
// A connection keeps itself alive through the handlers it has pending; the
// policy and the register are borrowed from the listener and outlive it.
// Start and Close may be called from any thread; phase() and since() are
// read by the register from any thread.
#pragma once

#include <array>
#include <atomic>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include "server/answer.h"
#include "server/request_parser.h"

namespace quorel {

class ConnectionRegister;

// How every connection of a listener reads and answers.
struct ConnectionPolicy {
  ReadingLimits limits;
  RequestParser::Admission admits;
  // Works out the answer to a request that was read whole and not refused;
  // runs on the connection's strand, possibly for a while (a change waits
  // for the disk).
  std::function<Answer(const Request&)> respond;
  // From a request's first byte to its last.
  std::chrono::steady_clock::duration requestTime = std::chrono::seconds(5);
  // What the bodies being read may hold together; null: no such bound.
  BodyBudget* bodies = nullptr;
};

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  // kClosing: Close was called; the connection goes once its pending
  // handlers have ended.
  enum class Phase { kIdle, kReading, kAnswering, kLingering, kClosing };
  using Clock = std::chrono::steady_clock;

  // `socket` is connected, and its executor is the connection's strand.
  HttpConnection(boost::asio::ip::tcp::socket socket, const ConnectionPolicy& policy,
                 ConnectionRegister& connections);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  void Start();
  // Closes the connection at once, whatever it is doing; `then`, when set,
  // runs on the connection's strand right after.
  void Close(std::function<void()> then = {});

  Phase phase() const { return phase_; }
  // When the current phase began.
  Clock::time_point since() const { return Clock::time_point(Clock::duration(since_.load())); }

 private:
  // Between requests: the next one begins with what is buffered already,
  // or with the next bytes the client sends.
  void awaitRequest();
  void beginRequest();
  // Reads more of the client's bytes, then goes on where it stopped.
  void readMore();
  // Feeds the parser what is buffered, and answers once the request is
  // whole.
  void parse();
  void onReadFailed(const boost::system::error_code& ec);
  void answer();
  // Sends `buffers` whole, then runs `then` with the outcome: at once for
  // what the socket takes, and through Asio for the rest.
  void send(std::array<boost::asio::const_buffer, 2> buffers,
            std::function<void(const boost::system::error_code&)> then);
  void onWritten(const boost::system::error_code& ec);
  void refuse(const Refusal& refusal);
  void linger();
  void drain();
  void closeNow();

  void enter(Phase phase);
  // The current phase ends by `limit` from now. The one timer's wait is
  // moved only when the new deadline comes before it; a wait that ends
  // before the deadline waits again.
  void setDeadline(Clock::duration limit);
  void clearDeadline() { deadline_ = Clock::time_point::max(); }
  void waitForDeadline();
  void onTimeUp();

  boost::asio::ip::tcp::socket socket_;
  std::string peer_;  // the client's address, given to each request
  boost::asio::steady_timer timer_;
  Clock::time_point deadline_ = Clock::time_point::max();
  bool timerWaiting_ = false;
  uint64_t timerWaits_ = 0;  // tells a replaced wait's end from the current one's
  boost::beast::flat_buffer buffer_;
  const ConnectionPolicy& policy_;
  ConnectionRegister& connections_;

  std::atomic<Phase> phase_{Phase::kIdle};
  std::atomic<Clock::rep> since_;
  std::optional<RequestParser> parser_;  // while a request is read
  bool continueOwed_ = false;  // "100 Continue" is sent once the buffered bytes are parsed
  bool timedOut_ = false;      // the request did not arrive in time
  size_t served_ = 0;
  Answer answer_;  // being written
  std::string head_;
  bool closeAfter_ = false;
  bool lingerAfter_ = false;
  size_t drained_ = 0;  // bytes dropped while lingering
};

// The open connections of one listener: how many there are, and which one
// makes room when no more may be opened. Thread-safe.
class ConnectionRegister {
 public:
  void Add(HttpConnection* connection);
  void Remove(HttpConnection* connection);
  size_t open() const { return open_; }
  // Closes the connection that waits longest for nothing: a lingering one
  // first, then the longest idle, then the request that has taken longest
  // to arrive; `closed` runs on its strand once it is closed. False when
  // every connection is being answered.
  bool CloseOne(std::function<void()> closed);

 private:
  mutable std::mutex mu_;
  std::unordered_set<HttpConnection*> connections_;  // guarded by mu_
  std::atomic<size_t> open_{0};
};

}  // namespace quorel
