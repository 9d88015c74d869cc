// RequestReader: reads the HTTP/1.1 requests of one connection, one after
// another, out of the bytes received so far, with hard limits on the head
// and the body.
//
// Each complete request comes out normalised for the HTTP library: its
// request line, the header fields that play a part in answering it, and
// its whole body (de-chunked, trailers dropped) behind a Content-Length.
// The framing is checked strictly, so no request can be read two ways.
// Before any byte of a body is kept, `admits` sees the head: a request it
// refuses still has its body read (and dropped, never decoded) so that
// those bytes cannot be taken for a request, and comes out with no body.
//
// The reader owns its state and the request it builds; the caller owns the
// byte buffer. Not thread-safe: one thread at a time uses a reader.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorel {

struct HeaderField {
  std::string name;
  std::string value;
};

struct RequestHead {
  std::string method;
  std::string target;
  std::string version;
  std::vector<HeaderField> fields;

  // How many fields carry `name` (letters' case ignored).
  size_t Count(std::string_view name) const;
  // The value of the first field named `name`, or null.
  const std::string* Find(std::string_view name) const;
};

struct ReaderLimits {
  size_t maxHeadBytes = 64u << 10;  // request line, header fields and trailers
  size_t maxFields = 100;           // header fields and trailer fields
  size_t maxFieldLine = 8192;       // one field line, its line end included
  size_t maxBodyBytes = 16u << 20;  // the body once de-chunked
};

// A request that is answered without being served: the status and the
// code of its JSON error body. The connection is closed after it.
struct Refusal {
  int status = 0;
  std::string_view code;
};

class RequestReader {
 public:
  using Admission = std::function<bool(const RequestHead&)>;
  enum class Outcome { kNeedMore, kRequest, kRefused };

  RequestReader(ReaderLimits limits, Admission admits);

  // Consumes what it can from the front of `in`. After kRequest, head() and
  // body() hold the request until the next call; after kRefused, refusal()
  // says why, and the reader must not be used again.
  Outcome Read(std::string& in);

  // Whether part of a request has been received (as opposed to waiting
  // between requests).
  bool InRequest(const std::string& in) const {
    return (state_ != State::kHead && state_ != State::kDone) || !in.empty();
  }
  // True once per request whose client waits for "100 Continue" before
  // sending the body it announced, when that body will be read.
  bool TakeContinue();

  const std::string& head() const { return normalisedHead_; }
  const std::string& body() const { return body_; }
  const Refusal& refusal() const { return refusal_; }

 private:
  enum class State { kHead, kLengthBody, kChunkSize, kChunkData, kChunkEnd, kTrailer, kDone };

  // Each reads `in` from `pos` on and moves `pos` past what it has read.
  Outcome readHead(const std::string& in, size_t& pos);
  Outcome startBody(const RequestHead& head);
  Outcome readBody(const std::string& in, size_t& pos);
  Outcome refuse(int status, std::string_view code);
  Outcome finish();
  // Takes up to `remaining_` body bytes from `in` into the body.
  void takeBodyBytes(const std::string& in, size_t& pos);

  ReaderLimits limits_;
  Admission admits_;
  State state_ = State::kHead;
  size_t scanned_ = 0;     // bytes of the head already searched for its end
  size_t lineEnds_ = 0;    // line ends seen in those bytes
  size_t headBytes_ = 0;   // size of the head, for the trailers' share
  size_t fieldCount_ = 0;  // header fields, for the trailers' share
  bool keepBody_ = true;
  bool wantsContinue_ = false;
  size_t remaining_ = 0;  // bytes left in the body or the current chunk
  size_t bodyBytes_ = 0;  // body bytes read so far, kept or not
  std::string requestLine_;
  std::vector<HeaderField> keptFields_;
  std::string normalisedHead_;
  std::string body_;
  Refusal refusal_;
};

}  // namespace quorel
