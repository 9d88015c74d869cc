// Sending on the server's sockets: what reaches the peer is exactly the
// bytes sent, whatever their size and however slowly the peer reads, also
// when a head and its body leave in one gathered write; and a peer that has
// gone away is a failure to report, never the end of the process.
#include <gtest/gtest.h>

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "platform/socket_handles.h"
#include "test_net.h"

namespace quorel {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

// A connected pair on loopback: the server's end accepted by Asio and set
// up as the server sets up its connections, the client's by the test
// helpers.
struct Pair {
  Pair() {
    acceptor.open(tcp::v4());
    acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    acceptor.listen();
    client = testnet::ConnectLoopback(acceptor.local_endpoint().port());
    boost::system::error_code ec;
    acceptor.accept(server, ec);
    if (ec) return;
    KeepFromChildProcesses(static_cast<SocketHandle>(server.native_handle()));
    server.set_option(tcp::no_delay(true), ec);
  }
  ~Pair() {
    if (client != testnet::kNoSocket) testnet::CloseSocket(client);
  }
  asio::io_context io;
  tcp::acceptor acceptor{io};
  tcp::socket server{io};
  testnet::Socket client = testnet::kNoSocket;
};

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return bytes;
}

// Sends `head` and `body` as the server sends an answer: one gathered
// write, waiting whenever the socket is full.
bool SendAll(tcp::socket& s, std::string_view head, std::string_view body) {
  boost::system::error_code ec;
  asio::write(s, std::array{asio::buffer(head), asio::buffer(body)}, ec);
  return !ec;
}

std::string ReceiveExactly(testnet::Socket s, size_t size) {
  std::string got;
  char buf[64 * 1024];
  while (got.size() < size && testnet::ReadableWithin(s, 10s)) {
    ptrdiff_t n = testnet::ReceiveSome(s, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

TEST(NetSendTest, ThePeerGetsExactlyTheBytesSent) {
  struct Case {
    const char* name;
    size_t head, body;  // gathered in one write
  };
  const Case cases[] = {
      {"one byte", 0, 1},
      {"a small answer", 0, 700},
      {"a head and one byte", 150, 1},
      {"a head and a body larger than any socket buffer", 150, 24u << 20},
      {"a body alone larger than any socket buffer", 0, 24u << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string original = Pattern(c.head + c.body);
    Pair pair;
    ASSERT_TRUE(pair.server.is_open());
    // The peer reads while the sender waits for room.
    std::string received;
    std::thread reader([&] { received = ReceiveExactly(pair.client, original.size()); });
    const std::string_view all(original);
    const bool sent = SendAll(pair.server, all.substr(0, c.head), all.substr(c.head));
    reader.join();
    EXPECT_TRUE(sent);
    EXPECT_TRUE(received == original);
  }
}

// The process is not told to ignore a broken pipe here, as the till is:
// sending to a peer that has gone must still come back as a failure.
TEST(NetSendTest, APeerThatHasGoneIsAFailure) {
  const std::string bytes = Pattern(4u << 20);
  Pair pair;
  ASSERT_TRUE(pair.server.is_open());
  testnet::CloseSocket(pair.client);
  pair.client = testnet::kNoSocket;
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(SendAll(pair.server, "", bytes));
}

}  // namespace
}  // namespace quorel
