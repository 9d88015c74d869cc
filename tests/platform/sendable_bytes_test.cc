// Bytes kept to be sent again and again: what reaches the peer is exactly
// the bytes, whatever their size and however slowly the peer reads, and a
// peer that has gone away is a failure to report, never the end of the
// process.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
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

// Sends bytes[offset, offset + count) as the server does, waiting whenever
// the socket is full.
bool SendRange(net::Socket s, const net::SendableBytes& bytes, size_t offset, size_t count) {
  while (count > 0) {
    ptrdiff_t n = net::SendPart(s, bytes, offset, count);
    if (n == net::kWouldBlock) {
      if (!net::WaitWritable(s, 10s)) return false;
      continue;
    }
    if (n <= 0) return false;
    offset += static_cast<size_t>(n);
    count -= static_cast<size_t>(n);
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

TEST(SendableBytesTest, ThePeerGetsExactlyTheRangeSent) {
  struct Case {
    const char* name;
    size_t size, offset, count;
  };
  const Case cases[] = {
      {"one byte", 1, 0, 1},
      {"a small answer", 700, 0, 700},
      {"the middle of a page-sized text", 9000, 4095, 2},
      {"larger than any socket buffer", 24u << 20, 0, 24u << 20},
      {"the tail of a large text", 3u << 20, (3u << 20) - 70000, 70000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string original = Pattern(c.size);
    auto bytes = net::SendableBytes::Make(original);
    ASSERT_EQ(bytes->view(), original);
    Pair pair;
    ASSERT_NE(pair.server, net::kNoSocket);
    // The peer reads while the sender waits for room.
    std::string received;
    std::thread reader([&] { received = ReceiveExactly(pair.client, c.count); });
    const bool sent = SendRange(pair.server, *bytes, c.offset, c.count);
    reader.join();
    EXPECT_TRUE(sent);
    EXPECT_TRUE(received == original.substr(c.offset, c.count));
  }
}

TEST(SendableBytesTest, NothingIsKeptForNoBytes) {
  auto bytes = net::SendableBytes::Make("");
  EXPECT_EQ(bytes->view(), "");
}

TEST(SendableBytesTest, TheBytesOutliveTheStringTheyWereMadeFrom) {
  std::string original = Pattern(100000);
  const std::string copy = original;
  auto bytes = net::SendableBytes::Make(std::move(original));
  original.assign(copy.size(), 'x');
  EXPECT_TRUE(bytes->view() == copy);
}

// The process is not told to ignore a broken pipe here, as the till is:
// sending to a peer that has gone must still come back as a failure.
TEST(SendableBytesTest, APeerThatHasGoneIsAFailure) {
  auto bytes = net::SendableBytes::Make(Pattern(4u << 20));
  Pair pair;
  ASSERT_NE(pair.server, net::kNoSocket);
  testnet::CloseSocket(pair.client);
  pair.client = testnet::kNoSocket;
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(SendRange(pair.server, *bytes, 0, bytes->view().size()));
}

}  // namespace
}  // namespace quorel
