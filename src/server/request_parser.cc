// Reading a request under the server's policy; see request_parser.h.
#include "server/request_parser.h"

#include <algorithm>

namespace quorel {
namespace {

namespace http = boost::beast::http;
using boost::system::error_code;

constexpr std::string_view kBadRequest = "BAD_REQUEST";
constexpr std::string_view kHeadersTooLarge = "HEADERS_TOO_LARGE";
// The bodies being read hold all the memory they may.
constexpr std::string_view kBusy = "BUSY";

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A line's end, counted in each line's size. A field line counts as
// "name: value" and its end: Beast has already taken off the white space
// around the value, so a line padded with it counts a few bytes short.
constexpr size_t kLineEnd = 2;

}  // namespace

RequestParser::RequestParser(const ReadingLimits& limits, const Admission& admits,
                             BodyBudget* bodies)
    : limits_(limits), admits_(admits), bodies_(bodies) {
  // Beast's limit bounds what it buffers to find the end of the request
  // line and of the fields; the whole head, trailers added, is counted in
  // on_field_impl.
  header_limit(static_cast<uint32_t>(limits.maxHeadBytes));
  // No body limit until the head has been judged: over the limit, a
  // request from another origin is refused differently.
  body_limit(boost::none);
}

RequestParser::~RequestParser() {
  if (bodies_) bodies_->Give(bodyShare_);
}

bool RequestParser::takeForBody(size_t bytes) {
  if (!bodies_ || bytes == 0) return true;
  if (!bodies_->Take(bytes)) return false;
  bodyShare_ += bytes;
  return true;
}

Refusal RequestParser::RefusalFor(const error_code& error) const {
  if (refusal_) return *refusal_;
  if (error == http::error::header_limit || error == http::error::buffer_overflow) {
    return {431, kHeadersTooLarge};
  }
  if (error == http::error::body_limit) {
    return request_.admitted ? Refusal{413, "TOO_LARGE"} : Refusal{403, "FORBIDDEN"};
  }
  return {400, kBadRequest};
}

void RequestParser::refuse(int status, std::string_view code, error_code& ec) {
  refusal_ = Refusal{status, code};
  // Any error stops the parser; `refusal_` says which answer it gets.
  ec = http::error::bad_value;
}

void RequestParser::on_request_impl(http::verb, View method, View target, int version,
                                    error_code&) {
  request_.method.assign(method.data(), method.size());
  request_.target.assign(target.data(), target.size());
  request_.version = version;
  // "METHOD TARGET HTTP/1.1" and its line end.
  request_.requestLineBytes = method.size() + 1 + target.size() + 1 + 8 + kLineEnd;
  headBytes_ = request_.requestLineBytes;
}

void RequestParser::on_field_impl(http::field, View name, View value, error_code& ec) {
  const size_t lineBytes = name.size() + 2 + value.size() + kLineEnd;
  headBytes_ += lineBytes;
  if (++fieldCount_ > limits_.maxFields || lineBytes > limits_.maxFieldLine ||
      headBytes_ > limits_.maxHeadBytes) {
    return refuse(431, kHeadersTooLarge, ec);
  }
  // Trailers are read under the head's limits, and dropped.
  if (!headDone_) {
    request_.fields.push_back(
        {std::string(name.data(), name.size()), std::string(value.data(), value.size())});
  }
}

void RequestParser::on_header_impl(error_code& ec) {
  headDone_ = true;
  headBytes_ += kLineEnd;
  const Request& r = request_;
  // One Host and one Origin: a second one could be read by something else
  // than what checked the first.
  if (r.Count("Host") > 1 || r.Count("Origin") > 1) return refuse(400, kBadRequest, ec);

  const size_t encodings = r.Count("Transfer-Encoding");
  const size_t lengths = r.Count("Content-Length");
  if (encodings > 1 || lengths > 1 || (encodings == 1 && lengths == 1)) {
    return refuse(400, kBadRequest, ec);
  }
  bool chunked = false;
  uint64_t length = 0;
  if (encodings == 1) {
    if (r.version == 10) return refuse(400, kBadRequest, ec);
    if (!EqualsIgnoringCase(*r.Find("Transfer-Encoding"), "chunked")) {
      return refuse(501, "UNSUPPORTED_TRANSFER_ENCODING", ec);
    }
    chunked = true;
  } else if (lengths == 1) {
    // Beast has read the length (a list of one value repeated passes it).
    if (!AllDigits(*r.Find("Content-Length"))) return refuse(400, kBadRequest, ec);
    length = content_length().value_or(0);
  }
  const bool hasBody = chunked || length > 0;

  request_.admitted = admits_(request_);
  const std::string* expect = r.Find("Expect");
  if (r.admitted) {
    for (const HeaderField& f : r.fields) {
      if (EqualsIgnoringCase(f.name, "Content-Encoding") &&
          !EqualsIgnoringCase(f.value, "identity")) {
        return refuse(415, "UNSUPPORTED_ENCODING", ec);
      }
    }
    if (length > limits_.maxBodyBytes) return refuse(413, "TOO_LARGE", ec);
    if (!takeForBody(static_cast<size_t>(length))) return refuse(503, kBusy, ec);
    wantsContinue_ =
        expect && EqualsIgnoringCase(*expect, "100-continue") && r.version == 11 && hasBody;
  } else if (length > limits_.maxBodyBytes || (hasBody && expect)) {
    // Too much to read only to drop it, or a client still waiting to send
    // it: answered at once.
    return refuse(403, "FORBIDDEN", ec);
  }
  // Chunks are counted against the limit as they come.
  body_limit(limits_.maxBodyBytes);
}

void RequestParser::on_body_init_impl(const boost::optional<uint64_t>& length, error_code&) {
  if (request_.admitted && length) request_.body.reserve(static_cast<size_t>(*length));
}

size_t RequestParser::on_body_impl(View body, error_code&) {
  if (request_.admitted) request_.body.append(body.data(), body.size());
  return body.size();
}

size_t RequestParser::on_chunk_body_impl(uint64_t, View body, error_code& ec) {
  if (!request_.admitted) return body.size();
  if (!takeForBody(body.size())) {
    refuse(503, kBusy, ec);
    return 0;
  }
  request_.body.append(body.data(), body.size());
  return body.size();
}

}  // namespace quorel
