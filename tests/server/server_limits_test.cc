// The server over raw connections, with requests that no browser sends:
// ranges, unusual framings, compressed and oversized bodies, repeated Host
// or Origin fields, pipelining, trailers, huge heads, slow and idle
// clients. Each is answered whole or refused, and the page's own requests
// keep being answered.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "server_fixture.h"

namespace quorel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using LimitsTest = ServerFixture;

constexpr char kForbidden[] = "{\"error\":\"FORBIDDEN\"}\n";
constexpr char kTooLarge[] = "{\"error\":\"TOO_LARGE\"}\n";

// `body` as chunks of at most `chunk` bytes, ended by the last chunk and the
// given trailer fields.
std::string Chunked(const std::string& body, size_t chunk, const std::string& trailers = "") {
  std::string out;
  char size[32];
  for (size_t at = 0; at < body.size(); at += chunk) {
    size_t n = std::min(chunk, body.size() - at);
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    out += size;
    out.append(body, at, n);
    out += "\r\n";
  }
  return out + "0\r\n" + trailers + "\r\n";
}

TEST_F(LimitsTest, RangesNeverReachPastAnAnswer) {
  const std::string own = "Host: 127.0.0.1:" + std::to_string(server_.port()) + "\r\n";
  struct Case {
    const char* name;
    std::string head;  // request line and fields, without the end of the head
  };
  const Case cases[] = {
      {"API answer", "GET /api/repairs HTTP/1.1\r\n" + own},
      {"page file", "GET / HTTP/1.1\r\n" + own},
      {"missing file", "GET /nothing.js HTTP/1.1\r\n" + own},
      {"refused host", "GET /api/repairs HTTP/1.1\r\nHost: evil.example\r\n"},
  };
  for (const Case& c : cases) {
    RawConnection whole(server_.port());
    ASSERT_TRUE(whole.Send(c.head + "\r\n")) << c.name;
    std::optional<RawAnswer> expected = whole.ReadAnswer();
    ASSERT_TRUE(expected) << c.name;
    for (const char* range :
         {"bytes=0-4095", "bytes=1-1", "bytes=9000000-", "bytes=-9000000", "bytes=0-0,2-9999"}) {
      RawConnection ranged(server_.port());
      ASSERT_TRUE(ranged.Send(c.head + "Range: " + range + "\r\n\r\n")) << c.name;
      std::optional<RawAnswer> answer = ranged.ReadAnswer();
      ASSERT_TRUE(answer) << c.name << " " << range;
      EXPECT_EQ(answer->status, expected->status) << c.name << " " << range;
      EXPECT_EQ(answer->body, expected->body) << c.name << " " << range;
    }
  }

  // The refusal of a body over the limit.
  // Whether all of it goes out before the server stops draining it does not
  // matter.
  RawConnection tooLarge(server_.port());
  std::thread sender([&] {
    tooLarge.Send(RequestText("POST", "/api/repairs", "Range: bytes=0-4095\r\n",
                              std::string(kMaxBodyBytes + 1, ' ')));
  });
  std::optional<RawAnswer> refused = tooLarge.ReadAnswer();
  sender.join();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 413);
  EXPECT_EQ(refused->body, kTooLarge);
}

TEST_F(LimitsTest, BodiesAreLimitedAndNeverDecodedWhateverTheirFraming) {
  const std::string port = std::to_string(server_.port());
  const std::string gzipped(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\x4a\x49\x2d\xcb\x4c\x4e\xf5\xcd\x4f\x49\xcd"
      "\x51\xb2\x52\x4a\xaf\x52\xaa\x05\x00\x40\xdc\xa9\x84\x14\x00\x00\x00",
      40);
  const std::string deflated(
      "\x78\x9c\xab\x56\x4a\x49\x2d\xcb\x4c\x4e\xf5\xcd\x4f\x49\xcd\x51\xb2\x52\x4a\xaf\x52\xaa\x05"
      "\x00\x4b\xfa\x06\xfd",
      28);
  const std::string overLimit = Chunked(std::string(kMaxBodyBytes + 1, ' '), 1u << 20);
  struct Case {
    const char* name;
    std::string fields;
    std::string body;  // sent as is, after the head
    int status;
    std::string answer;  // the whole body of the answer, when it matters
  };
  const Case cases[] = {
      {"chunked, over the limit", "Transfer-Encoding: chunked\r\n", overLimit, 413, kTooLarge},
      {"identity transfer", "Transfer-Encoding: identity\r\n", "{\"deviceModel\":\"id\"}", 501, ""},
      {"two transfer codings", "Transfer-Encoding: gzip, chunked\r\n", Chunked("{}", 2), 501, ""},
      {"length and chunked", "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n",
       Chunked("{}", 2), 400, ""},
      {"gzip", "Content-Encoding: gzip\r\nContent-Length: 40\r\n", gzipped, 415, ""},
      {"deflate", "Content-Encoding: deflate\r\nContent-Length: 28\r\n", deflated, 415, ""},
      {"brotli", "Content-Encoding: br\r\nContent-Length: 28\r\n", deflated, 415, ""},
      {"gzip from another origin",
       "Origin: http://evil.example\r\nContent-Encoding: gzip\r\nContent-Length: 28\r\n", deflated,
       403, kForbidden},
  };
  for (const Case& c : cases) {
    RawConnection conn(server_.port());
    std::thread sender([&] {
      conn.Send("POST /api/repairs HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n" + c.fields +
                "\r\n" + c.body);
      // A body without a length ends where the client stops sending.
      shutdown(conn.fd(), SHUT_WR);
    });
    std::optional<RawAnswer> answer = conn.ReadAnswer();
    sender.join();
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, c.status) << c.name;
    if (!c.answer.empty()) {
      EXPECT_EQ(answer->body, c.answer) << c.name;
    }
  }
  EXPECT_TRUE(store_.ListRepairs().empty());

  // A plainly framed body is still read: chunks, and "identity" coding.
  RawConnection conn(server_.port());
  ASSERT_TRUE(conn.Send("POST /api/repairs HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                        "\r\nContent-Encoding: identity\r\nTransfer-Encoding: chunked\r\n\r\n" +
                        Chunked("{\"deviceModel\":\"plain\"}", 5)));
  std::optional<RawAnswer> answer = conn.ReadAnswer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  ASSERT_EQ(store_.ListRepairs().size(), 1u);
  EXPECT_EQ(store_.ListRepairs()[0].deviceModel, "plain");
}

// The most memory the process has held, in MiB (VmHWM).
[[maybe_unused]] long PeakResidentMiB() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib < 0 ? -1 : kib / 1024;
}

// Many clients each sending a body of the largest size: past what the bodies
// may hold together, further bodies are refused at once with JSON, requests
// without a body are still answered, and the share of a client that goes is
// given back.
TEST_F(LimitsTest, BodiesTogetherHoldNoMoreThanTheirBudget) {
  constexpr size_t kHeld = kMaxBufferedBodyBytes / kMaxBodyBytes;
  // Few enough that the refusals are over well within the time the holding
  // clients have to send their bodies, even on a loaded machine.
  constexpr size_t kClients = 64;
  // The holding clients wait for leave to send their bodies, which the
  // server gives once their shares are taken.
  const std::string head =
      RequestText("POST", "/api/restore", "X-Backup-Password: x\r\nExpect: 100-continue\r\n");
  // The head alone, announcing a body of the largest size.
  const std::string largest = head.substr(0, head.find("Content-Length:")) +
                              "Content-Length: " + std::to_string(kMaxBodyBytes) + "\r\n\r\n";

  std::vector<std::unique_ptr<RawConnection>> holding;
  for (size_t i = 0; i < kHeld; ++i) {
    holding.push_back(std::make_unique<RawConnection>(server_.port()));
    ASSERT_TRUE(holding.back()->Send(largest));
    ASSERT_TRUE(holding.back()->Awaits("HTTP/1.1 100 Continue\r\n\r\n", 10s)) << i;
  }
  for (size_t i = kHeld; i < kClients; ++i) {
    RawConnection refused(server_.port());
    ASSERT_TRUE(refused.Send(largest));
    TestResult answer = refused.ReadAnswer(10s);
    ASSERT_TRUE(answer) << i;
    ASSERT_EQ(answer->status, 503) << i;
    EXPECT_EQ(answer->body, "{\"error\":\"BUSY\"}\n") << i;
  }
  TestResult status = Send("GET", "/api/status");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
  TestResult listed = Send("GET", "/api/repairs");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->status, 200);

  // The bodies themselves, all but their last byte: the server holds them.
  // A sanitized build's memory is not the program's, and its shadow of a
  // quarter of a gigabyte would weigh on the machine: sent only without.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  const std::string body(kMaxBodyBytes - 1, 'b');
  for (auto& connection : holding) connection->Send(body);
  std::printf("peak resident memory with %zu bodies of %zu MiB held and %zu refused: %ld MiB\n",
              kHeld, kMaxBodyBytes >> 20, kClients - kHeld, PeakResidentMiB());
#endif

  // Once the clients go, their shares are given back.
  holding.clear();
  TestResult after;
  for (auto deadline = Clock::now() + 10s; Clock::now() < deadline;) {
    RawConnection client(server_.port());
    client.Send(RequestText("POST", "/api/restore", "X-Backup-Password: x\r\n", "not a backup"));
    after = client.ReadAnswer(10s);
    if (!after || after->status != 503) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 400);
}

TEST_F(LimitsTest, AForeignRequestsBodyIsNotWaitedFor) {
  // A client that waits for leave to send its body gets its refusal at once.
  RawConnection conn(server_.port());
  ASSERT_TRUE(
      conn.Send("POST /api/repairs HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_.port()) +
                "\r\nOrigin: http://evil.example\r\nExpect: 100-continue\r\n"
                "Content-Length: 100000\r\n\r\n"));
  std::optional<RawAnswer> answer = conn.ReadAnswer(2s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 403);
  EXPECT_EQ(answer->body, kForbidden);
}

TEST_F(LimitsTest, PipelinedRequestsAreAnsweredInOrder) {
  struct Case {
    const char* name;
    std::string first, second;
    std::string firstHas, secondHas;  // a piece of each answer's body
  };
  const Case cases[] = {
      {"two creations", RequestText("POST", "/api/repairs", "", "{\"deviceModel\":\"one\"}"),
       RequestText("POST", "/api/repairs", "", "{\"deviceModel\":\"two\"}"), "\"one\"", "\"two\""},
      {"read, then change", RequestText("GET", "/api/status"),
       RequestText("POST", "/api/settings", "", "{\"storeName\":\"Atelier\"}"), "\"settings\"",
       "\"Atelier\""},
      {"chunked creation, then the list",
       "POST /api/repairs HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_.port()) +
           "\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunked("{\"deviceModel\":\"three\"}", 4),
       RequestText("GET", "/api/repairs"), "\"three\"", "\"three\""},
  };
  for (const Case& c : cases) {
    RawConnection conn(server_.port());
    ASSERT_TRUE(conn.Send(c.first + c.second)) << c.name;
    std::optional<RawAnswer> first = conn.ReadAnswer(3s);
    std::optional<RawAnswer> second = conn.ReadAnswer(3s);
    ASSERT_TRUE(first && second) << c.name;
    EXPECT_EQ(first->status, 200) << c.name;
    EXPECT_NE(first->body.find(c.firstHas), std::string::npos) << c.name;
    EXPECT_EQ(second->status, 200) << c.name;
    EXPECT_NE(second->body.find(c.secondHas), std::string::npos) << c.name;
  }
  EXPECT_EQ(store_.ListRepairs().size(), 3u);
}

TEST_F(LimitsTest, PipelinedRequestsBeforeTheClientsEndAreAllAnswered) {
  // The first request fills the server's read buffer up to the second's
  // end, so that the client's end of sending may arrive with them.
  const std::string second = RequestText("GET", "/api/status");
  std::string first;
  for (size_t pad = 65536 - second.size(); first.empty() || first.size() + second.size() > 65536;
       --pad) {
    first = RequestText("GET", "/api/status", "", std::string(pad, ' '));
  }
  ASSERT_EQ(first.size() + second.size(), 65536u);
  int answeredBoth = 0;
  for (int round = 0; round < 20; ++round) {
    RawConnection conn(server_.port());
    ASSERT_TRUE(conn.Send(first + second));
    shutdown(conn.fd(), SHUT_WR);
    std::optional<RawAnswer> one = conn.ReadAnswer(5s);
    std::optional<RawAnswer> two = conn.ReadAnswer(5s);
    if (one && one->status == 200 && two && two->status == 200) ++answeredBoth;
  }
  EXPECT_EQ(answeredBoth, 20);
}

// The request a client sends right after reading an answer on the same
// connection is read by the same rules as the first, whether it arrives
// whole at once, in two parts, or is refused.
TEST_F(LimitsTest, TheRequestAfterAnAnswerIsReadLikeTheFirst) {
  const std::string port = std::to_string(server_.port());
  const std::string change =
      RequestText("POST", "/api/settings", "", "{\"storeName\":\"Atelier\"}");
  std::string manyFields;
  for (int i = 0; i < 1000; ++i) manyFields += "X-Fill-" + std::to_string(i) + ": v\r\n";
  struct Case {
    const char* name;
    std::string part, rest;  // `rest` goes 50 ms after `part`, when not empty
    int status;
    bool closed;  // the connection ends after the answer
  };
  const Case cases[] = {
      {"whole", change, "", 200, false},
      {"in two parts", change.substr(0, 20), change.substr(20), 200, false},
      {"head, then body", change.substr(0, change.find("\r\n\r\n") + 4),
       change.substr(change.find("\r\n\r\n") + 4), 200, false},
      // What follows a refused head is never read as a request of its own.
      {"length and chunked, then a request",
       "POST /api/repairs HTTP/1.1\r\nHost: 127.0.0.1:" + port +
           "\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n" +
           RequestText("GET", "/api/status"),
       "", 400, true},
      {"too many fields", RequestText("GET", "/api/status", manyFields), "", 431, true},
  };
  for (const Case& c : cases) {
    RawConnection conn(server_.port());
    ASSERT_TRUE(conn.Send(RequestText("GET", "/api/status"))) << c.name;
    std::optional<RawAnswer> first = conn.ReadAnswer(3s);
    ASSERT_TRUE(first && first->status == 200) << c.name;
    ASSERT_TRUE(conn.Send(c.part)) << c.name;
    if (!c.rest.empty()) {
      std::this_thread::sleep_for(50ms);
      ASSERT_TRUE(conn.Send(c.rest)) << c.name;
    }
    std::optional<RawAnswer> second = conn.ReadAnswer(3s);
    ASSERT_TRUE(second) << c.name;
    EXPECT_EQ(second->status, c.status) << c.name;
    if (c.closed) {
      EXPECT_TRUE(conn.ClosedWithin(5s)) << c.name;
    } else {
      ASSERT_TRUE(conn.Send(RequestText("GET", "/api/status"))) << c.name;
      std::optional<RawAnswer> third = conn.ReadAnswer(3s);
      ASSERT_TRUE(third) << c.name;
      EXPECT_EQ(third->status, 200) << c.name;
    }
  }
  EXPECT_EQ(store_.GetSettings().storeName, "Atelier");

  // A client that ends its side right after an answer is let go.
  RawConnection conn(server_.port());
  ASSERT_TRUE(conn.Send(RequestText("GET", "/api/status")));
  ASSERT_TRUE(conn.ReadAnswer(3s));
  shutdown(conn.fd(), SHUT_WR);
  EXPECT_TRUE(conn.ClosedWithin(5s));
}

TEST_F(LimitsTest, AnInterimAnswerOnlyWhileTheBodyIsAwaited) {
  const std::string head =
      "POST /api/settings HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_.port()) +
      "\r\nExpect: 100-continue\r\nContent-Length: 23\r\n\r\n";
  const std::string body = "{\"storeName\":\"Atelier\"}";
  ASSERT_EQ(body.size(), 23u);
  {
    SCOPED_TRACE("the body sent with the head");
    RawConnection conn(server_.port());
    ASSERT_TRUE(conn.Send(head + body));
    std::optional<RawAnswer> answer = conn.ReadAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(conn.ReceivedWithin(300ms), "");
  }
  {
    SCOPED_TRACE("the body sent after the interim answer");
    RawConnection conn(server_.port());
    ASSERT_TRUE(conn.Send(head));
    EXPECT_EQ(conn.ReceivedWithin(300ms), "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(conn.Send(body));
    std::optional<RawAnswer> answer = conn.ReadAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(conn.ReceivedWithin(300ms), "");
  }
}

// A megabyte of one-byte chunks, from another origin so that they are only
// read and dropped, while the page asks for its status on other connections.
TEST_F(LimitsTest, TinyChunksDoNotHoldUpThePage) {
  std::string foreign =
      "POST /api/repairs HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_.port()) +
      "\r\nOrigin: http://evil.example\r\nTransfer-Encoding: chunked\r\n\r\n";
  while (foreign.size() < (1u << 20)) foreign += "1\r\nx\r\n";
  foreign += "0\r\n\r\n";
  RawConnection flood(server_.port());
  std::optional<RawAnswer> refused;
  std::atomic<bool> done{false};
  std::thread client([&] {
    if (flood.Send(foreign)) refused = flood.ReadAnswer(30s);
    done = true;
  });
  double slowest = 0;
  int asked = 0, answered = 0;
  do {
    const auto start = Clock::now();
    RawConnection page(server_.port());
    std::optional<RawAnswer> answer;
    if (page.Send(RequestText("GET", "/api/status"))) answer = page.ReadAnswer(30s);
    ++asked;
    if (answer && answer->status == 200) ++answered;
    slowest =
        std::max(slowest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  } while (!done);
  client.join();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(answered, asked);
  std::printf("status answers: %d, slowest %.1f ms\n", asked, slowest);
  EXPECT_LT(slowest, 1500);
}

TEST_F(LimitsTest, ARepeatedHostOrOriginIsRefused) {
  const std::string own = "127.0.0.1:" + std::to_string(server_.port());
  const std::string fieldSets[] = {
      "Host: " + own + "\r\nHost: evil.example\r\n",
      "Host: evil.example\r\nHost: " + own + "\r\n",
      "Host: " + own + "\r\nhost: " + own + "\r\n",
      "Host: " + own + "\r\nOrigin: http://" + own + "\r\nOrigin: http://evil.example\r\n",
      "Host: " + own + "\r\nOrigin: http://evil.example\r\nORIGIN: http://" + own + "\r\n",
  };
  for (const std::string& fields : fieldSets) {
    RawConnection conn(server_.port());
    ASSERT_TRUE(
        conn.Send("POST /api/repairs HTTP/1.1\r\n" + fields + "Content-Length: 2\r\n\r\n{}"));
    std::optional<RawAnswer> answer = conn.ReadAnswer();
    ASSERT_TRUE(answer) << fields;
    EXPECT_EQ(answer->status, 400) << fields;
  }
  EXPECT_TRUE(store_.ListRepairs().empty());
}

TEST_F(LimitsTest, ChunkTrailersAreReadAndIgnored) {
  RawConnection conn(server_.port());
  ASSERT_TRUE(
      conn.Send("POST /api/repairs HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_.port()) +
                "\r\nTransfer-Encoding: chunked\r\nTrailer: X-Checksum\r\n\r\n"
                "9;part=1\r\n{\"deviceM\r\n"
                "e\r\nodel\":\"trail\"}\r\n"
                "0\r\nX-Checksum: 1234\r\nX-Other: a b\r\n\r\n" +
                RequestText("GET", "/api/repairs")));
  std::optional<RawAnswer> created = conn.ReadAnswer();
  ASSERT_TRUE(created);
  EXPECT_EQ(created->status, 200);
  EXPECT_NE(created->body.find("\"deviceModel\":\"trail\""), std::string::npos);
  // The connection carries on after them.
  std::optional<RawAnswer> list = conn.ReadAnswer();
  ASSERT_TRUE(list);
  EXPECT_NE(list->body.find("\"trail\""), std::string::npos);
}

TEST_F(LimitsTest, HeadsAreLimitedInCountAndSize) {
  auto fields = [](size_t count, size_t valueSize) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
      out += "X-Fill-" + std::to_string(i) + ": " + std::string(valueSize, 'v') + "\r\n";
    }
    return out;
  };
  struct Case {
    const char* name;
    std::string fields;
    int status;
  };
  const Case cases[] = {
      {"a browser's head, with a large cookie",
       fields(30, 40) + "Cookie: " + std::string(6000, 'c') + "\r\n", 200},
      {"too many fields", fields(1000, 1), 431},
      {"one field too long", "X-Long: " + std::string(9000, 'l') + "\r\n", 431},
      {"too many bytes in all", fields(60, 1500), 431},
  };
  for (const Case& c : cases) {
    RawConnection conn(server_.port());
    ASSERT_TRUE(conn.Send(RequestText("GET", "/api/status", c.fields))) << c.name;
    std::optional<RawAnswer> answer = conn.ReadAnswer();
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, c.status) << c.name;
  }

  // Ten megabytes of field lines: refused early, the rest drained.
  RawConnection flood(server_.port());
  std::thread sender([&] {
    std::string lines;
    for (int i = 0; i < 100000; ++i) lines += "X-Flood: 1\r\n";
    flood.Send(RequestText("GET", "/api/status").substr(0, 30));
    for (int i = 0; i < 10 && flood.Send(lines); ++i) {
    }
    shutdown(flood.fd(), SHUT_WR);
  });
  std::optional<RawAnswer> answer = flood.ReadAnswer();
  sender.join();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 431);
  EXPECT_TRUE(flood.ClosedWithin(5s));
}

TEST_F(LimitsTest, ARequestMustArriveWithinAFewSeconds) {
  struct Case {
    const char* name;
    std::string start;  // sent at once
    std::string drip;   // then sent every half second
  };
  const Case cases[] = {
      {"slow head", "GET /api/status HTTP/1.1\r\n", "X-Slow: 1\r\n"},
      {"slow body",
       "POST /api/repairs HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_.port()) +
           "\r\nContent-Length: 100000\r\n\r\n",
       " "},
  };
  for (const Case& c : cases) {
    RawConnection conn(server_.port());
    ASSERT_TRUE(conn.Send(c.start)) << c.name;
    const auto start = Clock::now();
    std::optional<RawAnswer> answer;
    while (!answer && Clock::now() - start < 10s) {
      conn.Send(c.drip);
      answer = conn.ReadAnswer(500ms);
    }
    const auto took = Clock::now() - start;
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, 408) << c.name;
    // Cut off at the limit: not while still within it, not long after.
    EXPECT_GT(took, 4s) << c.name;
    EXPECT_LT(took, 8s) << c.name;
    EXPECT_TRUE(conn.ClosedWithin(5s)) << c.name;
  }
}

// Slow clients (one header line every two seconds, reconnecting when cut
// off) and idle keep-alive connections, all open together, while the page
// asks for its status again and again on fresh connections.
TEST_F(LimitsTest, SlowAndIdleConnectionsDoNotStopThePage) {
  constexpr size_t kSlow = 200, kIdle = 1000;
  // Both ends of every connection are in this process.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::min<rlim_t>(files.rlim_max, 16384);
  setrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < 2 * (kSlow + kIdle) + 200) {
    GTEST_SKIP() << "open-file limit too low: " << files.rlim_cur;
  }

  const std::string slowStart =
      "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_.port()) + "\r\n";
  std::vector<std::unique_ptr<RawConnection>> slow, idle;
  for (size_t i = 0; i < kSlow; ++i) {
    slow.push_back(std::make_unique<RawConnection>(server_.port()));
    slow.back()->Send(slowStart);
  }
  for (size_t i = 0; i < kIdle; ++i)
    idle.push_back(std::make_unique<RawConnection>(server_.port()));

  std::atomic<bool> done{false};
  std::thread attacker([&] {
    for (int round = 0; !done; ++round) {
      for (int tick = 0; tick < 20 && !done; ++tick) std::this_thread::sleep_for(100ms);
      for (auto& conn : slow) {
        if (!conn->Send("X-Slow-" + std::to_string(round) + ": 1\r\n")) {
          conn = std::make_unique<RawConnection>(server_.port());
          conn->Send(slowStart);
        }
      }
      for (auto& conn : idle) {
        if (!conn->connected() || conn->ClosedWithin(0ms)) {
          conn = std::make_unique<RawConnection>(server_.port());
        }
      }
    }
  });

  std::vector<double> millis;
  size_t failures = 0;
  const auto start = Clock::now();
  while (Clock::now() - start < 8s && failures < 3) {
    const auto asked = Clock::now();
    RawConnection page(server_.port());
    std::optional<RawAnswer> answer;
    if (page.Send(RequestText("GET", "/api/status"))) answer = page.ReadAnswer(3s);
    if (answer && answer->status == 200) {
      millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
    } else {
      ++failures;
    }
    std::this_thread::sleep_for(20ms);
  }
  done = true;
  attacker.join();

  EXPECT_EQ(failures, 0u);
  ASSERT_FALSE(millis.empty());
  std::sort(millis.begin(), millis.end());
  std::printf("status answers: %zu, p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", millis.size(),
              millis[millis.size() / 2], millis[millis.size() * 99 / 100], millis.back());
}

// The listening socket of the server at `port`, found among this process's
// descriptors.
int ListenerOf(int port) {
  for (int fd = 0; fd < 4096; ++fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    int listening = 0;
    socklen_t optLen = sizeof listening;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
        addr.sin_family == AF_INET && ntohs(addr.sin_port) == port &&
        getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optLen) == 0 && listening) {
      return fd;
    }
  }
  return -1;
}

TEST(ServerStopTest, ReturnsAfterTheListenerFailed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Store store(nullptr);
        StaticFiles files(UiFiles());
        RecordingSync sync(store);
        SyncStatus syncStatus;
        Server server(store, files, sync, syncStatus);
        if (!server.Start()) _exit(2);
        const std::string status =
            "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
            "\r\n\r\n";
        RawConnection before(server.port());
        if (!before.Send(status) || !before.ReadAnswer(5s)) _exit(3);
        int listener = ListenerOf(server.port());
        if (listener < 0 || shutdown(listener, SHUT_RDWR) != 0) _exit(4);
        // The listener no longer takes connections,
        if (RawConnection(server.port()).connected()) _exit(5);
        // and once the serving loop has seen it fail, the connection opened
        // before is still served.
        std::this_thread::sleep_for(300ms);
        alarm(10);
        std::optional<RawAnswer> answer;
        if (before.Send(status)) answer = before.ReadAnswer(5s);
        if (!answer || answer->status != 200) _exit(6);
        server.Stop();
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Lowers the process's soft limit on open files for its lifetime.
class SoftFileLimit {
 public:
  explicit SoftFileLimit(rlim_t soft) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    set_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~SoftFileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  SoftFileLimit(const SoftFileLimit&) = delete;
  SoftFileLimit& operator=(const SoftFileLimit&) = delete;
  bool set() const { return set_; }

 private:
  rlimit saved_{};
  bool set_ = false;
};

// Descriptors that this test holds, closed when it ends.
struct Descriptors {
  ~Descriptors() {
    for (int fd : fds) close(fd);
  }
  std::vector<int> fds;
};

// However many clients connect, the server leaves the rest of the process
// (the store's saves, the sync's connection) descriptors to open files with.
TEST(ServerFilesTest, ConnectionsLeaveDescriptorsForTheRestOfTheProcess) {
  constexpr size_t kClients = 400;
  constexpr rlim_t kSoftLimit = 256;
  constexpr int kClientFloor = 1024;
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_max < kClientFloor + 2 * kClients) {
    GTEST_SKIP() << "open-file limit too low: " << files.rlim_max;
  }
  files.rlim_cur = std::max<rlim_t>(files.rlim_cur, kClientFloor + 2 * kClients);
  setrlimit(RLIMIT_NOFILE, &files);
  // The clients' ends are numbered above the lowered limit, so that only
  // the server's ends count against it.
  Descriptors clients;
  for (size_t i = 0; i < kClients; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    int high = fcntl(fd, F_DUPFD_CLOEXEC, kClientFloor);
    close(fd);
    ASSERT_GE(high, kClientFloor);
    clients.fds.push_back(high);
  }

  Store store(nullptr);
  StaticFiles uiFiles(UiFiles());
  RecordingSync sync(store);
  SyncStatus syncStatus;
  SoftFileLimit limit(kSoftLimit);
  ASSERT_TRUE(limit.set());
  Server server(store, uiFiles, sync, syncStatus);
  ASSERT_TRUE(server.Start());
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(server.port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Each begins a request, so that none is closed for idling meanwhile.
  const std::string begun = "GET /api/status HTTP/1.1\r\n";
  for (int fd : clients.fds) {
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    send(fd, begun.data(), begun.size(), MSG_NOSIGNAL);
  }
  // Time for the server to accept them all.
  std::this_thread::sleep_for(300ms);

  Descriptors opened;
  for (int i = 0; i < 32; ++i) {
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    opened.fds.push_back(fd);
  }
  EXPECT_EQ(opened.fds.size(), 32u);
  for (int fd : opened.fds) close(fd);
  opened.fds.clear();

  RawConnection page(server.port());
  ASSERT_TRUE(page.connected());
  ASSERT_TRUE(page.Send(begun + "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n"));
  std::optional<RawAnswer> answer = page.ReadAnswer(5s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

TEST(ServerFilesTest, StartFailsWithoutItsDescriptors) {
  // The listener, the set of watched sockets and the wake-up signal each take
  // one: with fewer left, there is no server to give an address for.
  struct Case {
    size_t spare;
    bool starts;
  };
#if defined(__SANITIZE_ADDRESS__)
  // The undefined-behaviour checker opens a pipe to check an object's
  // dynamic type whenever its small cache of checked types misses, which
  // happens at random with the addresses of a run: without descriptors that
  // check itself fails. The build without sanitizers runs this table.
  GTEST_SKIP() << "needs every descriptor to be the program's own";
#endif
  Store store(nullptr);
  StaticFiles uiFiles(UiFiles());
  RecordingSync sync(store);
  SyncStatus syncStatus;
  for (const Case& c : {Case{0, false}, Case{1, false}, Case{2, false}, Case{3, true}}) {
    Server server(store, uiFiles, sync, syncStatus);
    SoftFileLimit limit(256);
    ASSERT_TRUE(limit.set());
    Descriptors filler;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.fds.push_back(fd);
    ASSERT_GE(filler.fds.size(), c.spare);
    for (size_t i = 0; i < c.spare; ++i) {
      close(filler.fds.back());
      filler.fds.pop_back();
    }
    EXPECT_EQ(server.Start().has_value(), c.starts) << c.spare << " spare";
    server.Stop();
  }
}

}  // namespace
}  // namespace quorel
