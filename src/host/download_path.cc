// Choosing a download's file name; see download_path.h.
#include "host/download_path.h"

#include <filesystem>

namespace quorel {

std::string FreeDownloadPath(const std::string& folder, const std::string& name) {
  std::string base = std::filesystem::path(name).filename().string();
  if (base.empty() || base == "." || base == "..") base = "download";
  size_t dot = base.rfind('.');
  bool hasExtension = dot != std::string::npos && dot != 0;
  std::string stem = hasExtension ? base.substr(0, dot) : base;
  std::string extension = hasExtension ? base.substr(dot) : "";
  std::filesystem::path path = std::filesystem::path(folder) / base;
  std::error_code error;
  for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(path, error)); ++n) {
    path = std::filesystem::path(folder) / (stem + " (" + std::to_string(n) + ")" + extension);
  }
  return path.string();
}

}  // namespace quorel
