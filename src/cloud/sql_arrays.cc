// Building array literals; see sql_arrays.h.
#include "cloud/sql_arrays.h"

#include <cstdio>

namespace quorel::cloud {

void SqlArray::separate() {
  // More than the opening brace means an element is already written, so a comma comes first.
  if (text_.size() > 1) text_.push_back(',');
}

void SqlArray::Add(std::string_view text) {
  separate();
  text_.push_back('"');
  for (char c : text) {
    if (c == '"' || c == '\\') text_.push_back('\\');
    text_.push_back(c);
  }
  text_.push_back('"');
}

// Numbers and flags need no quotes.
void SqlArray::Add(int64_t number) {
  separate();
  char digits[24];
  const int length = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(number));
  text_.append(digits, static_cast<size_t>(length));
}

void SqlArray::Add(bool flag) {
  separate();
  text_.push_back(flag ? 't' : 'f');
}

void SqlArray::Add(const std::optional<int64_t>& number) {
  if (number) {
    Add(*number);
  } else {
    AddNull();
  }
}

// An unquoted NULL is an SQL null element, while a quoted "NULL" from Add(text) stays text.
void SqlArray::AddNull() {
  separate();
  text_.append("NULL");
}

// Closes the literal, hands it over and starts again from "{", so the builder can be reused. With
// no elements the result is "{}".
std::string SqlArray::Take() {
  text_.push_back('}');
  std::string literal;
  literal.swap(text_);
  text_.push_back('{');
  return literal;
}

}  // namespace quorel::cloud
