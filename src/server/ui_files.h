// The page's files, built into the program at build time.
//
// UiFiles() lists them with the path each is served under ("index.html",
// "vendor/xlsx.min.js", ...). The bytes are static and read-only; the list
// may be read from any thread.
#pragma once

#include <string_view>
#include <vector>

namespace quorel {

struct EmbeddedFile {
  std::string_view path;
  std::string_view bytes;
};

const std::vector<EmbeddedFile>& UiFiles();

}  // namespace quorel
