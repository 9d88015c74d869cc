// StaticFiles: answers the paths outside "/api/" from a read-only file tree.
//
// "/" gives index.html; any other path gives the file at that path, with a
// content type chosen by its extension and an entity tag made from its bytes
// (the files never change while the program runs, so a browser may keep
// them and only ask whether they changed). Immutable after construction, so
// it may be shared between threads.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/ui_files.h"

namespace quorel {

struct StaticFile {
  std::string_view bytes;
  std::string_view contentType;
  std::string_view etag;  // quoted, as the ETag header carries it
};

class StaticFiles {
 public:
  explicit StaticFiles(const std::vector<EmbeddedFile>& files);
  // The file served at `path` (which starts with "/"), or none.
  std::optional<StaticFile> Find(std::string_view path) const;

 private:
  struct Entry {
    std::string_view bytes;
    std::string etag;
  };
  std::map<std::string, Entry, std::less<>> files_;
};

// Content type for a file name, by its extension.
std::string_view ContentTypeFor(std::string_view name);

}  // namespace quorel
