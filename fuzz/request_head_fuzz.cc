// Fuzz target: requests as they come off the wire, read by Beast's parser
// under the server's policy (RequestParser), in pieces of any size. Whatever
// arrives, the reading ends in a request within the limits, a refusal with
// one of the server's statuses, or a wait for more bytes; a request that is
// not admitted keeps no body, and no trailer reaches the fields.
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/request_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small limits, so that short inputs reach them.
  static const quorel::ReadingLimits limits{
      .maxHeadBytes = 512, .maxFields = 8, .maxFieldLine = 128, .maxBodyBytes = 256};
  static const quorel::RequestParser::Admission admits = [](const quorel::Request& r) {
    const std::string* host = r.Find("Host");
    return host && *host == "own";
  };
  if (size == 0) return 0;
  // The first byte sets how the rest is cut into pieces, as reads cut it.
  const size_t piece = 1 + data[0] % 64;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);

  quorel::RequestParser parser(limits, admits);
  std::string pending;
  boost::system::error_code ec;
  while (!parser.is_done()) {
    if (pending.empty() && rest.empty()) break;
    if (!rest.empty()) {
      const size_t n = std::min(piece, rest.size());
      pending.append(rest.substr(0, n));
      rest.remove_prefix(n);
    }
    ec = {};
    const size_t used = parser.put(boost::asio::buffer(pending), ec);
    pending.erase(0, used);
    // Past the head the body is read eagerly, as the server reads it.
    if (parser.is_header_done()) parser.eager(true);
    if (ec == boost::beast::http::error::need_more) {
      if (rest.empty() && used == 0) break;
      continue;
    }
    if (ec) break;
  }

  const quorel::Request& request = parser.request();
  // A refusal may come once the parser is done (on a head without a body):
  // a request is served only when the parser ends without an error.
  const bool refused = ec && ec != boost::beast::http::error::need_more;
  if (refused) {
    switch (parser.RefusalFor(ec).status) {
      case 400:
      case 403:
      case 413:
      case 415:
      case 431:
      case 501:
        break;
      default:
        std::abort();
    }
  } else if (parser.is_done()) {
    if (request.body.size() > limits.maxBodyBytes) std::abort();
    if (!request.admitted && !request.body.empty()) std::abort();
    if (request.Count("Host") > 1 || request.Count("Origin") > 1) std::abort();
  }
  if (request.fields.size() > limits.maxFields) std::abort();
  return 0;
}
