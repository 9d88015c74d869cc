// Request: one HTTP request as the server answers it: read whole, checked
// against the server's reading policy, its body de-chunked.
//
// RequestParser builds it; after that it is only read. A plain value: safe
// to read from several threads once built.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorel {

struct HeaderField {
  std::string name;
  std::string value;
};

struct Request {
  std::string method;               // as sent: "GET", "PATCH", ...
  std::string target;               // as sent: the path and its query
  int version = 11;                 // 10 for HTTP/1.0, 11 for HTTP/1.1
  std::vector<HeaderField> fields;  // the head's fields, in their order
  std::string body;                 // empty for a request not admitted
  // Whether the request comes from the server's own page (its Host and
  // Origin name this server); a request that does not is never served.
  bool admitted = false;
  size_t requestLineBytes = 0;  // the request line with its line end
  std::string peer;             // the client's address as the socket has it

  // The value of the first field named `name` (letters' case ignored), or
  // null.
  const std::string* Find(std::string_view name) const;
  // How many fields carry `name`.
  size_t Count(std::string_view name) const;
};

// Whether `a` and `b` are the same text, letters' case ignored (field names,
// and the values that HTTP compares so).
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// Whether the request's If-None-Match names `etag` (or any tag, with "*");
// weak tags compare by their opaque part.
bool NamesTag(const Request& request, std::string_view etag);

}  // namespace quorel
