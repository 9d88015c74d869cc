// HttpConnection: one keep-alive HTTP/1.1 connection to a server on
// 127.0.0.1, for the benchmark's load client.
//
// It sends a request whose text the caller wrote in full (so a loop can send
// the same bytes again without building them) and reads the answer, framed
// by its Content-Length. The body is either kept in a caller's string or
// read into the connection's own buffer and dropped, so that reading a large
// answer costs the client as little as possible and the same for every
// server. A connection the server has closed while idle is opened again and
// the request sent once more, which is safe because the server never saw
// it. Any other fault (refused connection, chunked or malformed answer)
// throws std::runtime_error.
//
// The connection owns its socket and buffer. Not thread-safe: one thread
// per connection.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace quorel::bench {

struct HttpAnswer {
  int status = 0;
  std::string etag;
  std::string contentType;
  size_t bodyBytes = 0;
};

class HttpConnection {
 public:
  explicit HttpConnection(int port);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // Sends `request` (request line, header fields, blank line and body) and
  // reads the answer; its body goes to `body` when given, else is dropped.
  HttpAnswer Send(std::string_view request, std::string* body = nullptr);

 private:
  void connect();
  void close();
  // Reads more bytes after the `used` ones already in the buffer; 0 at the
  // end of the stream.
  size_t readMore(size_t used);
  bool trySend(std::string_view request, std::string* body, HttpAnswer& answer);

  const int port_;
  int fd_ = -1;
  std::vector<char> buffer_;
  std::chrono::steady_clock::time_point lastUse_;
};

// The request text a page served from 127.0.0.1:`port` sends: the Host it
// names, and for a changing request its Origin and a JSON body.
std::string GetRequest(int port, std::string_view path, std::string_view ifNoneMatch = {});
std::string PostRequest(int port, std::string_view path, std::string_view json);

}  // namespace quorel::bench
