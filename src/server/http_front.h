// HttpFront: the loopback server's connections, up to the point where a
// complete, checked request is handed over to be answered.
//
// One thread accepts the connections and reads from all of them at once,
// each through its own RequestReader, so a slow or idle client holds no
// worker, only a socket, and only for a bounded time: a request must arrive
// whole (head and body) within a few seconds of its first byte, and a
// connection waiting between requests is closed after a few seconds, after
// a fraction of a second when many connections are open. Connections are
// kept to a number that leaves the rest of the process descriptors to open
// files with; past it, or when no more sockets can be opened, the
// longest-waiting connection makes room.
//
// Each complete request goes to a fixed pool of workers, which call `serve`
// with a stream that reads that one request (normalised) and writes to the
// client. The worker then waits a few milliseconds for the client's next
// request and answers it too when it arrives whole; otherwise the
// connection comes back to the reading thread for its next request, which
// may already be waiting in its buffer (pipelining). Requests on one
// connection are answered one at a time, in order. Requests that the reader
// refuses are answered here with a JSON error body, and their connection is
// closed after the client's remaining bytes have been drained for a moment,
// so that the answer is not lost to a reset.
//
// Listen, Run and Stop are called from one thread (Stop may be called more
// than once, and without Run). `admits` runs on the reading thread and on
// the workers, `serve` on the workers, each concurrently with itself.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/net.h"
#include "server/request_reader.h"

namespace httplib {
class Stream;
}

namespace quorel {

class HttpFront {
 public:
  // Answers the request that `request` reads; `closeAfter` asks for the
  // connection to be closed after this answer. Returns whether the
  // connection may carry another request.
  using Serve = std::function<bool(httplib::Stream& request, bool closeAfter)>;

  HttpFront(ReaderLimits limits, RequestReader::Admission admits, Serve serve);

  // Called from within `serve`: `work` runs on the same thread once the
  // answer has left (or failed to), so that what follows an answer never
  // delays it. Elsewhere, at once.
  static void AfterAnswer(std::function<void()> work);
  ~HttpFront();
  HttpFront(const HttpFront&) = delete;
  HttpFront& operator=(const HttpFront&) = delete;

  // Opens the listener on 127.0.0.1 with a port the system chooses.
  // Returns the port, or 0 when no listener could be opened.
  int Listen();
  // Starts accepting and answering on the listener that Listen opened.
  // False when it cannot (no descriptors left for its own use); Stop then
  // closes what was opened.
  bool Run();
  // Stops accepting, closes every connection and waits for the threads. A
  // request being answered is finished first (or its writing cut short).
  void Stop();

 private:
  struct Connection;
  using ConnectionPtr = std::unique_ptr<Connection>;

  void readLoop();
  void acceptAll();
  void onReadable(Connection& c);
  // Reads the buffered bytes into a request and acts on the outcome.
  void advance(Connection& c);
  void handOff(Connection& c);
  void answerAndLinger(Connection& c, int status, std::string_view code);
  void sweep();
  // Closes one waiting connection to make room; false when none waits.
  bool evictOne();
  void closeConnection(Connection& c);
  void takeReturned();
  void worker();
  // Answers the request the connection's reader holds; whether the
  // connection may carry another.
  bool answer(Connection& c);
  // After an answer, the client's next request is often sent at once:
  // waiting a moment for it on the worker, instead of handing the
  // connection back to the reading thread, saves two thread switches.
  enum class Next { kAnswer, kHandBack, kClose };
  Next nextRequestHere(Connection& c);
  void closeSocket(net::Socket fd);
  // How many connections may be open, under the process's open-file limit.
  static size_t ConnectionLimit();

  const ReaderLimits limits_;
  const RequestReader::Admission admits_;
  const Serve serve_;

  net::Socket listener_ = net::kNoSocket;
  // Woken when connections came back, or when stopping.
  std::unique_ptr<net::Poller> poller_;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> open_{0};    // connections open, whoever holds them
  std::atomic<int> lingering_{0};  // workers waiting for a next request

  size_t maxConnections_ = 0;  // set by Run

  // Owned by the reading thread.
  std::unordered_map<net::Socket, ConnectionPtr> connections_;
  bool listenerWatched_ = false;
  bool listenerFailed_ = false;
  std::chrono::steady_clock::time_point acceptPausedUntil_{};

  std::mutex mu_;
  std::condition_variable work_;
  std::deque<ConnectionPtr> ready_;      // guarded by mu_
  std::vector<ConnectionPtr> returned_;  // guarded by mu_
  bool workersStop_ = false;             // guarded by mu_

  std::thread reader_;
  std::vector<std::thread> workers_;
};

}  // namespace quorel
