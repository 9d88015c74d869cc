// Serving the built-in page files; see static_files.h.
#include "server/static_files.h"

#include <cstdint>
#include <cstdio>

namespace quorel {

std::string_view ContentTypeFor(std::string_view name) {
  struct Type {
    std::string_view extension, contentType;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".svg", "image/svg+xml; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".ttf", "font/ttf"},
  };
  // The first extension in table order that ends the name wins. Matching is case-sensitive, so
  // "INDEX.HTML", or a name with no extension at all, gets application/octet-stream.
  for (const Type& t : kTypes) {
    if (name.size() >= t.extension.size() &&
        name.substr(name.size() - t.extension.size()) == t.extension) {
      return t.contentType;
    }
  }
  return "application/octet-stream";
}

namespace {

// A quoted tag that changes whenever the bytes do: their 64-bit FNV-1a hash.
std::string EntityTag(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3u;
  }
  // 19 bytes hold two quotes, 16 hex digits and the terminating NUL.
  char text[19];
  std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace

StaticFiles::StaticFiles(const std::vector<EmbeddedFile>& files) {
  for (const EmbeddedFile& f : files) {
    // Each tag is computed once, here. If two files share a path, emplace keeps the first one.
    files_.emplace(std::string(f.path), Entry{f.bytes, EntityTag(f.bytes)});
  }
}

std::optional<StaticFile> StaticFiles::Find(std::string_view path) const {
  // A path must start with '/'; anything else finds nothing.
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::string_view name = path.substr(1);
  // "/" and "/index.html" give the same file.
  if (name.empty()) name = "index.html";
  auto it = files_.find(name);
  if (it == files_.end()) return std::nullopt;
  // The views point into the map and the embedded bytes, so they stay valid only as long as this
  // StaticFiles does.
  return StaticFile{it->second.bytes, ContentTypeFor(name), it->second.etag};
}

}  // namespace quorel
