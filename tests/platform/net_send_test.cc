// Sending on the server's sockets: what reaches the peer is exactly the
// bytes sent, whatever their size and however slowly the peer reads, also
// when a head is sent as followed by more; and a peer that has gone away is
// a failure to report, never the end of the process.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "platform/net.h"
#include "test_net.h"

namespace quorel {
namespace {

using namespace std::chrono_literals;

// A connected pair on loopback: the server's end made by net::Accept (so
// non-blocking, as the server's own), the client's by the test helpers.
struct Pair {
  Pair() {
    int port = 0;
    listener = net::ListenLoopback(&port);
    client = testnet::ConnectLoopback(port);
    for (int tries = 0; tries < 200 && server == net::kNoSocket; ++tries) {
      if (net::Accept(listener, &server) != net::Accepted::kSocket)
        std::this_thread::sleep_for(5ms);
    }
  }
  ~Pair() {
    if (server != net::kNoSocket) net::Close(server);
    if (client != testnet::kNoSocket) testnet::CloseSocket(client);
    if (listener != net::kNoSocket) net::Close(listener);
  }
  net::Socket listener = net::kNoSocket, server = net::kNoSocket;
  testnet::Socket client = testnet::kNoSocket;
};

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return bytes;
}

// Sends `bytes` as the server does, waiting whenever the socket is full;
// `more` as the server sends a head that its body follows.
bool SendAll(net::Socket s, std::string_view bytes, bool more = false) {
  while (!bytes.empty()) {
    ptrdiff_t n = net::Send(s, bytes.data(), bytes.size(), more);
    if (n == net::kWouldBlock) {
      if (!net::WaitWritable(s, 10s)) return false;
      continue;
    }
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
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
    size_t head, body;  // the head is sent as followed by more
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
    ASSERT_NE(pair.server, net::kNoSocket);
    // The peer reads while the sender waits for room.
    std::string received;
    std::thread reader([&] { received = ReceiveExactly(pair.client, original.size()); });
    const std::string_view all(original);
    const bool sent = SendAll(pair.server, all.substr(0, c.head), true) &&
                      SendAll(pair.server, all.substr(c.head));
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
  ASSERT_NE(pair.server, net::kNoSocket);
  testnet::CloseSocket(pair.client);
  pair.client = testnet::kNoSocket;
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(SendAll(pair.server, bytes));
}

}  // namespace
}  // namespace quorel
