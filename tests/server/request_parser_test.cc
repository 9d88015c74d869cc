// The server's reading policy on top of Beast's parser, without sockets:
// which requests are served, with which body and fields, and how each
// refused one is answered.
#include "server/request_parser.h"

#include <gtest/gtest.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quorel {
namespace {

// The Host field that Read's admission check accepts; requests naming any other host are read but
// not admitted.
constexpr char kOwnHost[] = "Host: own\r\n";

// What reading `bytes` as one request gives: a request, a refusal, or
// neither (the bytes end before the request does).
struct Outcome {
  // False with no refusal means the bytes ended before the request did.
  bool done = false;
  std::optional<Refusal> refusal;
  Request request;
  bool wantsContinue = false;
  // Read samples it before the parser is destroyed; once the parser is gone its share is expected
  // back, as the budget test checks.
  size_t budgetTaken = 0;  // of the budget, while the parser was alive
};

// Feeds every byte to one parser: eager mode lets the body be read in the same put call as the
// head, and the loop repeats only while the parser asks for more and made progress, so it stops
// when done, on a real error, or when the bytes run out.
Outcome Read(std::string_view bytes, const ReadingLimits& limits = {},
             BodyBudget* bodies = nullptr) {
  // The page's own requests name "own".
  const RequestParser::Admission admits = [](const Request& r) {
    // Admission looks only at the first Host value; no Host field means not admitted.
    const std::string* host = r.Find("Host");
    return host && *host == "own";
  };
  RequestParser parser(limits, admits, bodies);
  parser.eager(true);
  Outcome outcome;
  boost::system::error_code ec;
  while (!parser.is_done()) {
    const size_t used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
    bytes.remove_prefix(used);
    if (ec == boost::beast::http::error::need_more && used > 0) continue;
    break;
  }
  // need_more only means the input ran short, so it is not turned into a refusal.
  if (ec && ec != boost::beast::http::error::need_more) outcome.refusal = parser.RefusalFor(ec);
  outcome.done = parser.is_done();
  outcome.request = parser.request();
  outcome.wantsContinue = parser.wantsContinue();
  outcome.budgetTaken = bodies ? bodies->taken() : 0;
  return outcome;
}

// `fields` must end each line with CRLF; the added CRLF closes the head, and no framing field is
// added, so each case supplies its own.
std::string Post(const std::string& fields, const std::string& body = "") {
  return "POST /api/repairs HTTP/1.1\r\n" + fields + "\r\n" + body;
}

// `count` fields of 8 KiB each, and the end of the head.
std::string LongFields(size_t count) {
  std::string out;
  // Each line is 8 + 8000 + 2 = 8010 bytes, under an 8 KiB (8192) line, so only their total can
  // exceed a limit.
  for (size_t i = 0; i < count; ++i) out += "X-Long: " + std::string(8000, 'l') + "\r\n";
  return out + "\r\n";
}

std::string Fields(size_t count) {
  std::string out;
  // Distinct names X-F0, X-F1, ..., so the count is tested and not duplicate handling.
  for (size_t i = 0; i < count; ++i) out += "X-F" + std::to_string(i) + ": v\r\n";
  return out;
}

TEST(RequestParserTest, ServesOrRefusesByThePolicy) {
  const std::string own = kOwnHost;
  const std::string foreign = "Host: evil.example\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    int status;        // 0: served
    std::string body;  // of a served request
  };
  // 16777217 is one past 16 MiB, and the chunk size 1000001 is hex for that same 16777217; a
  // foreign body small enough is read and dropped, giving an empty body, but one too large or
  // awaiting 100-continue is refused with 403; Host plus 99 fields is the largest count served;
  // the long head is 40000 path bytes plus 4 x 8010 field bytes, past 64 KiB.
  const Case cases[] = {
      {"a length", Post(own + "Content-Length: 2\r\n", "{}"), 0, "{}"},
      {"chunks", Post(own + "Transfer-Encoding: chunked\r\n", "2\r\n{}\r\n0\r\n\r\n"), 0, "{}"},
      {"identity coding", Post(own + "Content-Encoding: identity\r\nContent-Length: 2\r\n", "{}"),
       0, "{}"},
      {"from another host, body dropped", Post(foreign + "Content-Length: 2\r\n", "{}"), 0, ""},
      {"from another host, too large to drop", Post(foreign + "Content-Length: 16777217\r\n"), 403,
       ""},
      {"from another host, waiting for leave",
       Post(foreign + "Expect: 100-continue\r\nContent-Length: 2\r\n"), 403, ""},
      {"from another host, chunk over the limit",
       Post(foreign + "Transfer-Encoding: chunked\r\n", "1000001\r\n"), 403, ""},
      {"too large", Post(own + "Content-Length: 16777217\r\n"), 413, ""},
      {"chunk over the limit", Post(own + "Transfer-Encoding: chunked\r\n", "1000001\r\n"), 413,
       ""},
      {"compressed", Post(own + "Content-Encoding: gzip\r\nContent-Length: 2\r\n", "{}"), 415, ""},
      {"identity transfer", Post(own + "Transfer-Encoding: identity\r\n"), 501, ""},
      {"chunks under another coding", Post(own + "Transfer-Encoding: gzip, chunked\r\n"), 501, ""},
      {"length and chunks", Post(own + "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n"), 400,
       ""},
      {"two lengths", Post(own + "Content-Length: 2\r\nContent-Length: 2\r\n", "{}"), 400, ""},
      {"a list of lengths", Post(own + "Content-Length: 2, 2\r\n", "{}"), 400, ""},
      {"chunks in HTTP/1.0",
       "POST / HTTP/1.0\r\n" + own + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400, ""},
      {"two hosts", Post(own + own), 400, ""},
      {"two origins", Post(own + "Origin: http://own\r\norigin: http://own\r\n"), 400, ""},
      {"HTTP/2", "GET / HTTP/2.0\r\n" + own + "\r\n", 400, ""},
      {"100 fields", "GET / HTTP/1.1\r\n" + own + Fields(99) + "\r\n", 0, ""},
      {"101 fields", "GET / HTTP/1.1\r\n" + own + Fields(100) + "\r\n", 431, ""},
      {"a field line over 8 KiB", Post(own + "X-Long: " + std::string(8200, 'l') + "\r\n"), 431,
       ""},
      {"a head over 64 KiB in all, each part within its own limit",
       "GET /" + std::string(40000, 'a') + " HTTP/1.1\r\n" + own + LongFields(4), 431, ""},
      {"long trailers within the head's size",
       Post(own + "Transfer-Encoding: chunked\r\n",
            "2\r\n{}\r\n0\r\nX-T1: " + std::string(8000, 't') +
                "\r\nX-T2: " + std::string(8000, 't') + "\r\n\r\n"),
       0, "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = Read(c.bytes);
    if (c.status == 0) {
      ASSERT_FALSE(outcome.refusal) << outcome.refusal->status;
      EXPECT_TRUE(outcome.done);
      EXPECT_EQ(outcome.request.body, c.body);
    } else {
      ASSERT_TRUE(outcome.refusal);
      EXPECT_EQ(outcome.refusal->status, c.status);
    }
  }
}

// Trailers are parsed and counted but never reach the request, so a trailing Host cannot add a
// second Host or change admission.
TEST(RequestParserTest, TrailersAreCountedWithTheHeadAndDropped) {
  const std::string chunks = "2\r\n{}\r\n0\r\n";
  // Trailers that would reach the routes as fields if they were kept.
  const Outcome kept = Read(Post(std::string(kOwnHost) + "Transfer-Encoding: chunked\r\n",
                                 chunks + "X-Backup-Password: x\r\nHost: evil.example\r\n\r\n"));
  ASSERT_TRUE(kept.done);
  EXPECT_EQ(kept.request.Find("X-Backup-Password"), nullptr);
  EXPECT_EQ(kept.request.Count("Host"), 1u);
  EXPECT_TRUE(kept.request.admitted);

  ReadingLimits small;
  small.maxHeadBytes = 200;
  small.maxFields = 3;
  const std::string head = std::string(kOwnHost) + "Transfer-Encoding: chunked\r\n";
  // Host and Transfer-Encoding are two fields, so trailers A and B make four against maxFields 3.
  const Outcome tooMany = Read(Post(head, chunks + "A: 1\r\nB: 2\r\n\r\n"), small);
  ASSERT_TRUE(tooMany.refusal);
  EXPECT_EQ(tooMany.refusal->status, 431);
  // The head is 28 + 11 + 28 + 2 = 69 bytes, and the 155-byte trailer line takes it past
  // maxHeadBytes 200.
  const Outcome tooLong =
      Read(Post(head, chunks + "A: " + std::string(150, 'a') + "\r\n\r\n"), small);
  ASSERT_TRUE(tooLong.refusal);
  EXPECT_EQ(tooLong.refusal->status, 431);
  // One trailer makes exactly three fields, the limit itself, which is allowed.
  const Outcome within = Read(Post(head, chunks + "A: 1\r\n\r\n"), small);
  EXPECT_TRUE(within.done);
  EXPECT_FALSE(within.refusal);
}

TEST(RequestParserTest, OnlyAnAdmittedBodyIsAwaitedWithAnInterimAnswer) {
  struct Case {
    const char* name;
    std::string bytes;
    bool wantsContinue;
  };
  // The expectation value is matched without case, as "100-Continue" shows; a zero length,
  // HTTP/1.0, or another expectation gives no interim answer, and none of these is refused.
  const Case cases[] = {
      {"a body announced",
       Post(std::string(kOwnHost) + "Expect: 100-Continue\r\nContent-Length: 2\r\n"), true},
      {"chunks announced",
       Post(std::string(kOwnHost) + "Expect: 100-continue\r\nTransfer-Encoding: chunked\r\n"),
       true},
      {"no body", Post(std::string(kOwnHost) + "Expect: 100-continue\r\nContent-Length: 0\r\n"),
       false},
      {"HTTP/1.0",
       "POST / HTTP/1.0\r\n" + std::string(kOwnHost) +
           "Expect: 100-continue\r\nContent-Length: 2\r\n\r\n",
       false},
      {"another expectation",
       Post(std::string(kOwnHost) + "Expect: other\r\nContent-Length: 2\r\n"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = Read(c.bytes);
    EXPECT_FALSE(outcome.refusal);
    EXPECT_EQ(outcome.wantsContinue, c.wantsContinue);
  }
}

// A body takes its share of the budget before it is kept, whatever its
// framing; one that does not fit is refused, and the share goes back with
// the parser.
TEST(RequestParserTest, BodiesTakeTheirShareOfTheBudget) {
  struct Case {
    const char* name;
    std::string bytes;
    int status;  // 0: read whole
    size_t taken;
  };
  const std::string own(kOwnHost);
  const std::string chunked = own + "Transfer-Encoding: chunked\r\n";
  // With a budget of 10: a length of 11 is refused before any byte is taken; the first 6-byte
  // chunk is taken, and the second would reach 12, so it is refused with 6 still held; a foreign
  // body is dropped without taking any.
  const Case cases[] = {
      {"a length that fits", Post(own + "Content-Length: 10\r\n", "0123456789"), 0, 10},
      {"a length past it", Post(own + "Content-Length: 11\r\n", "0123456789a"), 503, 0},
      {"chunks that fit", Post(chunked, "5\r\n01234\r\n5\r\n56789\r\n0\r\n\r\n"), 0, 10},
      {"a chunk past it", Post(chunked, "6\r\n012345\r\n6\r\n6789ab\r\n0\r\n\r\n"), 503, 6},
      {"no body", Post(own + "Content-Length: 0\r\n"), 0, 0},
      {"a foreign body, dropped", Post("Host: other\r\nContent-Length: 12\r\n", "0123456789ab"), 0,
       0},
  };
  for (const Case& c : cases) {
    // A fresh budget per case, so each case's share starts from zero.
    BodyBudget budget(10);
    const Outcome outcome = Read(c.bytes, {}, &budget);
    if (c.status == 0) {
      EXPECT_TRUE(outcome.done) << c.name;
      EXPECT_FALSE(outcome.refusal) << c.name;
    } else {
      ASSERT_TRUE(outcome.refusal) << c.name;
      EXPECT_EQ(outcome.refusal->status, c.status) << c.name;
      EXPECT_EQ(outcome.refusal->code, "BUSY") << c.name;
    }
    EXPECT_EQ(outcome.budgetTaken, c.taken) << c.name;
    // After Read returns and its parser is destroyed, every share has gone back, refused or not.
    EXPECT_EQ(budget.taken(), 0u) << c.name;
  }
}

}  // namespace
}  // namespace quorel
