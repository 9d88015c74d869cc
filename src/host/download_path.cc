// Choosing a download's file name; see download_path.h.
#include "host/download_path.h"

#include <filesystem>

namespace quorel {
namespace {

// Names cross as UTF-8 on every platform: on Windows a plain std::string
// would be read in the system's code page instead.
std::filesystem::path FromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string ToUtf8(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

std::string FreeDownloadPath(const std::string& folder, const std::string& name) {
  std::string base = ToUtf8(FromUtf8(name).filename());
  if (base.empty() || base == "." || base == "..") base = "download";
  size_t dot = base.rfind('.');
  bool hasExtension = dot != std::string::npos && dot != 0;
  std::string stem = hasExtension ? base.substr(0, dot) : base;
  std::string extension = hasExtension ? base.substr(dot) : "";
  std::filesystem::path path = FromUtf8(folder) / FromUtf8(base);
  std::error_code error;
  for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(path, error)); ++n) {
    path = FromUtf8(folder) / FromUtf8(stem + " (" + std::to_string(n) + ")" + extension);
  }
  return ToUtf8(path);
}

}  // namespace quorel
