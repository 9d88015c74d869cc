// SqlArray: a PostgreSQL array literal built from values, to pass many rows
// as one statement parameter (unnest($1::text[]) ...): every element
// quoted, its backslashes and double quotes escaped, so no value can end
// the literal early. Not thread-safe; a plain builder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorel::cloud {

class SqlArray {
 public:
  void Add(std::string_view text);
  void Add(int64_t number);
  void Add(bool flag);
  void Add(const std::optional<int64_t>& number);
  void AddNull();
  // The literal: {"a","b",NULL}.
  std::string Take();

 private:
  void separate();
  std::string text_ = "{";
};

}  // namespace quorel::cloud
