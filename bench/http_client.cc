// The load client's connection; see http_client.h.
#include "bench/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace quorel::bench {
namespace {

// The answer's head must fit in this buffer: readMore throws once the head fills it without its
// blank line. The body is read in buffer-sized pieces.
constexpr size_t kBufferBytes = 1 << 20;

// The value of header `name` in `head` (field lines after the status line),
// letters' case ignored; empty when absent.
std::string_view Field(std::string_view head, std::string_view name) {
  // Starts at the first CRLF, which skips the status line. Each pass takes one field line up to
  // the next CRLF.
  size_t at = head.find("\r\n");
  while (at != std::string_view::npos && at + 2 < head.size()) {
    size_t start = at + 2;
    size_t end = head.find("\r\n", start);
    std::string_view line = head.substr(start, end - start);
    // The byte just after the name must be a colon, so "ETag" does not match a longer name such as
    // "ETagged". Only leading spaces are stripped from the value.
    if (line.size() > name.size() && line[name.size()] == ':' &&
        strncasecmp(line.data(), name.data(), name.size()) == 0) {
      std::string_view value = line.substr(name.size() + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return value;
    }
    at = end;
  }
  return {};
}

}  // namespace

// Connects at once, so constructing a connection throws if nothing listens on the port.
HttpConnection::HttpConnection(int port) : port_(port), buffer_(kBufferBytes) { connect(); }

HttpConnection::~HttpConnection() { close(); }

void HttpConnection::connect() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // errno is saved first because close() may overwrite it before the message is built.
    int error = errno;
    close();
    throw std::runtime_error("connect to port " + std::to_string(port_) + ": " +
                             std::strerror(error));
  }
  int on = 1;
  // Disables Nagle's delay so that small requests go out without waiting. A failure here is
  // ignored.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  lastUse_ = std::chrono::steady_clock::now();
}

void HttpConnection::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

size_t HttpConnection::readMore(size_t used) {
  // A full buffer with no blank line means the head is too long to read.
  if (used == buffer_.size()) throw std::runtime_error("answer head too long");
  for (;;) {
    ssize_t n = recv(fd_, buffer_.data() + used, buffer_.size() - used, 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    // A reset counts as end of stream, so trySend can treat it like a close and retry.
    if (errno == ECONNRESET) return 0;
    throw std::runtime_error("recv: " + std::string(std::strerror(errno)));
  }
}

HttpAnswer HttpConnection::Send(std::string_view request, std::string* body) {
  // The server closes connections that wait a few seconds between requests.
  if (fd_ < 0 || std::chrono::steady_clock::now() - lastUse_ > std::chrono::seconds(1)) {
    close();
    connect();
  }
  HttpAnswer answer;
  // Retries once on a fresh connection. A second failure throws.
  if (!trySend(request, body, answer)) {
    close();
    connect();
    if (!trySend(request, body, answer))
      throw std::runtime_error("the server closed the connection");
  }
  lastUse_ = std::chrono::steady_clock::now();
  return answer;
}

bool HttpConnection::trySend(std::string_view request, std::string* body, HttpAnswer& answer) {
  for (size_t sent = 0; sent < request.size();) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising SIGPIPE.
    // Any send error makes Send reconnect.
    ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    sent += static_cast<size_t>(n);
  }
  size_t used = 0, headEnd = std::string_view::npos;
  while (headEnd == std::string_view::npos) {
    size_t n = readMore(used);
    if (n == 0) {
      // Only a close before any byte of the answer is retried, since a partly read answer cannot
      // be resumed.
      if (used == 0) return false;
      throw std::runtime_error("the answer's head was cut short");
    }
    used += n;
    headEnd = std::string_view(buffer_.data(), used).find("\r\n\r\n");
  }
  // The head keeps the CRLF of its last field line, so Field sees every line terminated. The body
  // starts at headEnd + 4.
  std::string_view head(buffer_.data(), headEnd + 2);
  if (head.size() < 12 || head.substr(0, 5) != "HTTP/") throw std::runtime_error("not HTTP");
  // In "HTTP/1.1 200 OK" the code starts at offset 9. The length check of at least 12 guarantees
  // its three digits are present.
  answer.status = std::atoi(head.data() + 9);
  answer.etag = std::string(Field(head, "ETag"));
  if (!Field(head, "Transfer-Encoding").empty()) {
    throw std::runtime_error("chunked answers are not read");
  }
  answer.contentType = std::string(Field(head, "Content-Type"));
  std::string_view connection = Field(head, "Connection");
  const bool closes = connection.size() >= 5 && strncasecmp(connection.data(), "close", 5) == 0;
  std::string_view length = Field(head, "Content-Length");
  // Without Content-Length the body is taken as empty.
  answer.bodyBytes = length.empty() ? 0 : std::strtoull(length.data(), nullptr, 10);

  // Example: with used = 300 and headEnd = 96, the body starts at 100 and have = 200 bytes are
  // already buffered.
  size_t have = used - (headEnd + 4);
  if (have > answer.bodyBytes) throw std::runtime_error("more bytes than the answer holds");
  if (body) {
    body->assign(buffer_.data() + headEnd + 4, have);
    body->reserve(answer.bodyBytes);
  }
  while (have < answer.bodyBytes) {
    // Passing 0 reuses the buffer from its start, so each piece overwrites the last. Bytes survive
    // only when they are appended to `body`.
    size_t n = readMore(0);
    if (n == 0) throw std::runtime_error("the answer's body was cut short");
    n = std::min(n, answer.bodyBytes - have);
    if (body) body->append(buffer_.data(), n);
    have += n;
  }
  // After "Connection: close" the socket is shut, so the next Send sees fd_ < 0 and reconnects.
  if (closes) close();
  return true;
}

// Builds a request with no body, so it needs no Content-Length. The blank line that ends it is
// added last.
std::string GetRequest(int port, std::string_view path, std::string_view ifNoneMatch) {
  std::string text = "GET " + std::string(path) +
                     " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAccept: */*\r\n";
  if (!ifNoneMatch.empty()) text += "If-None-Match: " + std::string(ifNoneMatch) + "\r\n";
  return text + "\r\n";
}

std::string PostRequest(int port, std::string_view path, std::string_view json) {
  const std::string address = "127.0.0.1:" + std::to_string(port);
  return "POST " + std::string(path) + " HTTP/1.1\r\nHost: " + address + "\r\nOrigin: http://" +
         address + "\r\nContent-Type: application/json\r\nAccept: */*\r\nContent-Length: " +
         std::to_string(json.size()) + "\r\n\r\n" + std::string(json);
}

}  // namespace quorel::bench
