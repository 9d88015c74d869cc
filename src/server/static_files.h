// StaticFiles: answers the paths outside "/api/" from a read-only file tree.
//
// "/" gives index.html; any other path gives the file at that path, with a
// content type chosen by its extension. Immutable after construction, so it
// may be shared between threads.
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
  std::string contentType;
};

class StaticFiles {
 public:
  explicit StaticFiles(const std::vector<EmbeddedFile>& files);
  // The file served at `path` (which starts with "/"), or none.
  std::optional<StaticFile> Find(std::string_view path) const;

 private:
  std::map<std::string, std::string_view, std::less<>> files_;
};

// Content type for a file name, by its extension.
std::string ContentTypeFor(std::string_view name);

}  // namespace quorel
