// Accepting connections and running the serving threads; see
// http_listener.h.
#include "server/http_listener.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "platform/socket_handles.h"

namespace quorel {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;
using namespace std::chrono_literals;

// Threads mostly wait for the disk, in changes, or for nothing: enough of
// them that many changes at once leave others to serve the page.
constexpr int kServingThreads = 16;
constexpr size_t kMaxConnections = 4096;
// Descriptors that connections leave to the rest of the process (the
// store's saves, the sync's connections, the window) under the open-file
// limit; under a small limit, half of it.
constexpr size_t kReservedDescriptors = 64;
constexpr auto kAcceptPause = 50ms;
// What Asio cannot do without: the set of sockets it watches, and the
// signal that wakes the thread waiting on them.
constexpr size_t kAsioDescriptors = 2;

}  // namespace

HttpListener::HttpListener(ConnectionPolicy policy) : policy_(std::move(policy)) {}

HttpListener::~HttpListener() { Stop(); }

size_t HttpListener::ConnectionLimit() {
  std::optional<size_t> limit = OpenDescriptorLimit();
  if (!limit || *limit >= kMaxConnections + kReservedDescriptors) return kMaxConnections;
  const size_t soft = *limit;
  return std::max<size_t>(soft > kReservedDescriptors ? soft - kReservedDescriptors : 0,
                          std::max<size_t>(soft / 2, 1));
}

int HttpListener::Listen(const asio::ip::address_v4& address, unsigned short port) {
  // The listener's socket comes before Asio's own descriptors (its set of
  // watched sockets and its wake-up signal, then its timer), so that a
  // process short of descriptors still serves: Asio does without its timer
  // descriptor when none is left.
  const std::optional<SocketHandle> opened = OpenStreamSocket();
  if (!opened) return 0;
  const SocketHandle socket = *opened;
  if (!DescriptorsLeft(kAsioDescriptors)) {
    CloseSocketHandle(socket);
    return 0;
  }
  bool socketAssigned = false;
  try {
    io_.emplace(kServingThreads);
    const auto strand = asio::make_strand(*io_);
    acceptor_.emplace(strand);
    acceptPause_.emplace(strand);
    acceptor_->assign(tcp::v4(), static_cast<tcp::acceptor::native_handle_type>(socket));
    socketAssigned = true;
    BindExclusively(static_cast<SocketHandle>(acceptor_->native_handle()));
#ifndef _WIN32
    // On Windows the same option would let another program take the port.
    if (port != 0) acceptor_->set_option(asio::socket_base::reuse_address(true));
#endif
    acceptor_->bind(tcp::endpoint(address, port));
    acceptor_->listen(asio::socket_base::max_listen_connections);
    return acceptor_->local_endpoint().port();
  } catch (const boost::system::system_error&) {
    // Asio's descriptors were taken by another thread meanwhile, or the
    // listener cannot be bound.
    if (!socketAssigned) CloseSocketHandle(socket);
    acceptPause_.reset();
    acceptor_.reset();
    io_.reset();
    return 0;
  }
}

void HttpListener::Run() {
  maxConnections_ = ConnectionLimit();
  work_.emplace(io_->get_executor());
  asio::post(acceptor_->get_executor(), [this] { accept(); });
  for (int i = 0; i < kServingThreads; ++i) threads_.emplace_back([this] { io_->run(); });
}

void HttpListener::Stop() {
  if (!io_) return;
  work_.reset();
  io_->stop();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  // The connections close as the handlers that hold them are dropped.
  acceptPause_.reset();
  acceptor_.reset();
  io_.reset();
}

void HttpListener::accept() {
  acceptor_->async_accept(
      asio::make_strand(*io_),
      [this](const error_code& ec, tcp::socket socket) { onAccept(ec, std::move(socket)); });
}

void HttpListener::onAccept(const error_code& ec, tcp::socket socket) {
  if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
      ec == asio::error::no_memory || ec == boost::system::errc::too_many_files_open_in_system) {
    // No room for another socket: a waiting connection makes room, and
    // the listener takes the next one once it is closed.
    const bool room = connections_.CloseOne(
        [this] { asio::post(acceptor_->get_executor(), [this] { accept(); }); });
    if (!room) pauseAccepting();
    return;
  }
  if (ec == asio::error::connection_aborted || ec == asio::error::interrupted ||
      ec == asio::error::try_again) {
    accept();
    return;
  }
  // The listener itself failed (or was closed): the open connections are
  // still served.
  if (ec) return;

  KeepFromChildProcesses(static_cast<SocketHandle>(socket.native_handle()));
  error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  // A waiting connection makes room for the new one; when none waits, the
  // new one is turned away.
  if (connections_.open() >= maxConnections_ && !connections_.CloseOne({})) {
    socket.close(ignored);
    pauseAccepting();
    return;
  }
  std::make_shared<HttpConnection>(std::move(socket), policy_, connections_)->Start();
  accept();
}

void HttpListener::pauseAccepting() {
  acceptPause_->expires_after(kAcceptPause);
  acceptPause_->async_wait([this](const error_code& ec) {
    if (!ec) accept();
  });
}

}  // namespace quorel
