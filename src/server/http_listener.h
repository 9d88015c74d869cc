// HttpListener: the loopback listener and the threads that serve its
// connections.
//
// One Asio io_context is run by a fixed pool of threads; each connection
// (HttpConnection) is a strand of it, so a connection whose answer waits
// (a change waits for the disk to flush) holds one thread and never the
// others' connections. Connections are kept to a number that leaves the
// rest of the process descriptors to open files with, under its open-file
// limit; past it, or when no more sockets can be opened, the connection
// that waits longest for nothing makes room, and when none can, the new one
// is turned away. A listener that fails stops taking connections; those
// open are still served.
//
// Listen, Run and Stop are called from one thread (Stop may be called more
// than once, and without Run). The policy's functions run on the serving
// threads, each concurrently with itself.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "server/http_connection.h"

namespace quorel {

class HttpListener {
 public:
  explicit HttpListener(ConnectionPolicy policy);
  ~HttpListener();
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  // Opens the listener on 127.0.0.1 with a port the system chooses.
  // Returns the port, or 0 when the listener (or what watches its
  // connections) could not be opened.
  int Listen() { return Listen(boost::asio::ip::address_v4::loopback(), 0); }
  // The same on `address` and `port` (0: the system chooses). A given port
  // may be taken again at once after a restart (its old connections still
  // linger on it).
  int Listen(const boost::asio::ip::address_v4& address, unsigned short port);
  // Starts accepting and serving on the listener that Listen opened.
  void Run();
  // Stops accepting, closes every connection and waits for the threads. A
  // request being answered is finished first (its writing may be cut
  // short).
  void Stop();

 private:
  void accept();
  void onAccept(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket);
  // Accepts again after a pause: no socket can be opened for now.
  void pauseAccepting();
  // How many connections may be open, under the process's open-file limit.
  static size_t ConnectionLimit();

  const ConnectionPolicy policy_;
  // Outlives the io_context, whose handlers hold the connections.
  ConnectionRegister connections_;
  size_t maxConnections_ = 0;
  std::optional<boost::asio::io_context> io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  // Both on the acceptor's own strand.
  std::optional<boost::asio::ip::tcp::acceptor> acceptor_;
  std::optional<boost::asio::steady_timer> acceptPause_;
  std::vector<std::thread> threads_;
};

}  // namespace quorel
