// HttpConnection: one client's connection to the server, from its accept
// to its close, with all of its work on its own strand of the server's
// threads.
//
// Requests are read one after another with RequestParser (pipelined ones
// in order); each is answered by `respond` on the strand, its answer
// written whole, then its after-answer step runs, before the next request
// is read. One Asio timer bounds each phase:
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

#include <atomic>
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
  void awaitRequest();
  void beginRequest();
  void onHead(const boost::system::error_code& ec);
  // Parses what is buffered already; false when that failed.
  bool parseBuffered();
  void readBody();
  void onReadFailed(const boost::system::error_code& ec);
  void answer();
  void write(Answer answer, bool headRequest, bool announceClose);
  void onWritten(const boost::system::error_code& ec);
  void refuse(const Refusal& refusal);
  void linger();
  void drain();
  void closeNow();

  void enter(Phase phase);
  // Arms the connection's one timer; a later arm or disarm replaces it.
  void arm(Clock::duration limit);
  void disarm();
  void onTimeUp();

  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer timer_;
  uint64_t timerArmings_ = 0;  // tells a replaced timer's wake-up from the current one's
  boost::beast::flat_buffer buffer_;
  const ConnectionPolicy& policy_;
  ConnectionRegister& connections_;

  std::atomic<Phase> phase_{Phase::kIdle};
  std::atomic<Clock::rep> since_;
  std::optional<RequestParser> parser_;
  bool timedOut_ = false;  // the request did not arrive in time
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
