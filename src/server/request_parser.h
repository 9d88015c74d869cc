// RequestParser: one HTTP/1.1 request read with Beast's parser, under the
// server's reading policy.
//
// Beast reads the framing: the request line, the fields, a body by its
// Content-Length or in chunks with their trailers, within its header limit
// and body limit (the body counted once de-chunked). This class adds the
// rest of the policy, so that no request can be read two ways and none
// costs more than the limits allow:
// - the head (request line and fields) and the trailers within one size,
//   at most so many fields (trailers counted), each line within a size;
// - one Host and one Origin; a Content-Length or chunks, never both, never
//   two of either, no chunks in HTTP/1.0; no other transfer coding (501),
//   and no content coding (415);
// - admission: once the head is complete, `admits` says whether the request
//   comes from the server's own page. A request it refuses has its body
//   read to its end and dropped, never decoded; one too large to read
//   through, or whose client waits for leave to send it, is refused at
//   once (403).
// - the body's share of the BodyBudget, when there is one: taken before
//   the body is buffered, given back when the parser goes; a request whose
//   share does not fit is refused (503).
// Trailer fields are read and dropped. A request the policy refuses stops
// the parser with an error, and RefusalFor says how to answer it; the
// connection is closed after that answer.
//
// One parser reads one request. The limits, `admits` and the budget are
// borrowed and must outlive the parser. Not thread-safe.
#pragma once

#include <boost/beast/http/basic_parser.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "server/body_budget.h"
#include "server/request.h"

namespace quorel {

struct ReadingLimits {
  size_t maxHeadBytes = 64u << 10;  // request line, fields and trailers
  size_t maxFields = 100;           // header fields and trailer fields
  size_t maxFieldLine = 8192;       // one field line, its line end included
  size_t maxBodyBytes = 16u << 20;  // the body once de-chunked
};

// How a request that is not served is answered: the status and the code of
// its JSON error body.
struct Refusal {
  int status = 0;
  std::string_view code;
};

class RequestParser final : public boost::beast::http::basic_parser<true> {
 public:
  using Admission = std::function<bool(const Request&)>;

  // `bodies` may be null: bodies are then bounded only one by one.
  RequestParser(const ReadingLimits& limits, const Admission& admits, BodyBudget* bodies = nullptr);
  ~RequestParser();
  RequestParser(const RequestParser&) = delete;
  RequestParser& operator=(const RequestParser&) = delete;

  // The request read so far; whole once is_done().
  Request& request() { return request_; }
  // The answer to a request whose reading failed with `error`: the policy's
  // refusal, or the one for the parser's own error.
  Refusal RefusalFor(const boost::system::error_code& error) const;
  // Whether the client waits for "100 Continue" before sending the body
  // that it announced (only ever for an admitted request).
  bool wantsContinue() const { return wantsContinue_; }

 private:
  using View = boost::beast::string_view;
  using ErrorCode = boost::system::error_code;

  void on_request_impl(boost::beast::http::verb, View method, View target, int version,
                       ErrorCode& ec) override;
  void on_response_impl(int, View, int, ErrorCode&) override {}
  void on_field_impl(boost::beast::http::field, View name, View value, ErrorCode& ec) override;
  void on_header_impl(ErrorCode& ec) override;
  void on_body_init_impl(const boost::optional<uint64_t>& length, ErrorCode& ec) override;
  size_t on_body_impl(View body, ErrorCode& ec) override;
  void on_chunk_header_impl(uint64_t, View, ErrorCode&) override {}
  size_t on_chunk_body_impl(uint64_t, View body, ErrorCode& ec) override;
  void on_finish_impl(ErrorCode&) override {}

  // Stops the parser; the request is answered with `status` and `code`.
  void refuse(int status, std::string_view code, ErrorCode& ec);
  // Takes `bytes` more of the budget for the body; false when they do not
  // fit.
  bool takeForBody(size_t bytes);

  const ReadingLimits& limits_;
  const Admission& admits_;
  BodyBudget* const bodies_;
  size_t bodyShare_ = 0;  // taken from bodies_
  Request request_;
  size_t headBytes_ = 0;   // request line, fields, end of head, trailers
  size_t fieldCount_ = 0;  // header fields and trailer fields
  bool headDone_ = false;
  bool wantsContinue_ = false;
  std::optional<Refusal> refusal_;
};

}  // namespace quorel
