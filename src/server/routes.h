// Routes: the one table that maps a request (its method and path) onto the
// handler that answers it, and the rules around the table:
// - a request line over 8 KiB is answered 414, empty;
// - a request that is not admitted (another host or origin) 403 FORBIDDEN;
// - a method that HTTP does not define (FOO, get) 404 NOT_FOUND;
// - a path under /api/ that no row takes 404 NOT_FOUND; any other path is
//   one of the page's files for GET and HEAD, else a 404 in plain text.
// Paths are matched percent-decoded, without their query. A row's path may
// hold one "{id}", which takes one segment (an empty one too); when it ends
// the path, a slash may follow it.
//
// The parts and the files are borrowed and must outlive the routes.
// Respond is thread-safe.
#pragma once

#include "server/answer.h"
#include "server/api.h"
#include "server/request.h"
#include "server/static_files.h"

namespace quorel {

class Routes {
 public:
  Routes(const ApiParts& parts, const StaticFiles& files) : parts_(parts), files_(files) {}
  Answer Respond(const Request& request) const;

 private:
  Answer pageFile(const Request& request, std::string_view path) const;

  const ApiParts& parts_;
  const StaticFiles& files_;
};

}  // namespace quorel
