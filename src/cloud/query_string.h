// Splitting a request target into its path and its query parameters,
// percent-decoded ("+" in a query as a space). Plain functions, thread-safe.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorel::cloud {

struct Target {
  std::string path;
  std::map<std::string, std::string> query;  // a name given twice keeps its first value
};

// None when an escape is broken.
std::optional<Target> ParseTarget(std::string_view target);

}  // namespace quorel::cloud
