// The overview answer; see overview.h.
#include "store/overview.h"

#include <cstddef>

#include "json/json_writer.h"

namespace quorel {
namespace {

// A reader of the writer's own JSON that finds values without decoding
// them: a value is taken as its text, which the writer made valid, so it
// can be copied into the answer as it is. Decoding the whole record instead
// made the overview of a large shop several times slower. Every step checks
// its bounds, so any text gives a defined outcome.
class RawReader {
 public:
  explicit RawReader(std::string_view text) : text_(text) {}

  // Calls visit(key, value text) for each member of the object that starts
  // at the reading position, and moves past it. False when the text is not
  // an object of well-formed members.
  template <typename Visit>
  bool Members(Visit&& visit) {
    return items('{', '}', [&] {
      const size_t keyStart = at_;
      if (!skipString()) return false;
      const std::string_view key = text_.substr(keyStart + 1, at_ - keyStart - 2);
      skipSpace();
      if (!take(':')) return false;
      skipSpace();
      std::string_view value;
      if (!readValue(value)) return false;
      visit(key, value);
      return true;
    });
  }

  // The same for the elements of an array.
  template <typename Visit>
  bool Elements(Visit&& visit) {
    return items('[', ']', [&] {
      std::string_view value;
      if (!readValue(value)) return false;
      visit(value);
      return true;
    });
  }

 private:
  // The items between `open` and `close`, separated by commas, each read by
  // `item` (false when it is not well-formed).
  template <typename Item>
  bool items(char open, char close, Item&& item) {
    skipSpace();
    if (!take(open)) return false;
    skipSpace();
    if (take(close)) return true;
    for (;;) {
      skipSpace();
      if (!item()) return false;
      skipSpace();
      if (take(',')) continue;
      return take(close);
    }
  }
  bool readValue(std::string_view& value) {
    const size_t start = at_;
    if (!skipValue()) return false;
    value = text_.substr(start, at_ - start);
    return true;
  }
  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    at_++;
    return true;
  }
  void skipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
      at_++;
    }
  }
  bool skipString() {
    if (!take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c == '\\') at_++;
    }
    return false;
  }
  // A string, an object or array with everything in it, or a bare word
  // (number, true, false, null).
  bool skipValue() {
    if (at_ >= text_.size()) return false;
    const char first = text_[at_];
    if (first == '"') return skipString();
    if (first != '{' && first != '[') {
      const size_t start = at_;
      while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '}' && text_[at_] != ']' &&
             text_[at_] != ' ' && text_[at_] != '\n' && text_[at_] != '\r' && text_[at_] != '\t') {
        at_++;
      }
      return at_ > start;
    }
    size_t depth = 0;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"') {
        if (!skipString()) return false;
        continue;
      }
      at_++;
      if (c == '{' || c == '[') depth++;
      if ((c == '}' || c == ']') && --depth == 0) return true;
    }
    return false;
  }

  std::string_view text_;
  size_t at_ = 0;
};

bool IsString(std::string_view value) { return !value.empty() && value.front() == '"'; }
// A whole JSON number, so that a word copied into the answer never makes it
// invalid.
bool IsNumber(std::string_view value) {
  size_t at = 0;
  auto digits = [&] {
    const size_t start = at;
    while (at < value.size() && value[at] >= '0' && value[at] <= '9') at++;
    return at > start;
  };
  if (at < value.size() && value[at] == '-') at++;
  if (at < value.size() && value[at] == '0') {
    at++;
  } else if (!digits()) {
    return false;
  }
  if (at < value.size() && value[at] == '.') {
    at++;
    if (!digits()) return false;
  }
  if (at < value.size() && (value[at] == 'e' || value[at] == 'E')) {
    at++;
    if (at < value.size() && (value[at] == '+' || value[at] == '-')) at++;
    if (!digits()) return false;
  }
  return at == value.size();
}

}  // namespace

void AppendFiguresRow(std::string& out, std::string_view repairJSON) {
  std::string_view status = "\"\"", price = "null", amountPaid = "0", createdAt = "\"\"",
                   statusChangedAt = "\"\"", costs = "[]";
  const bool read =
      RawReader(repairJSON).Members([&](std::string_view key, std::string_view value) {
        if (key == "status" && IsString(value)) status = value;
        if (key == "price" && IsNumber(value)) price = value;
        if (key == "amountPaid" && IsNumber(value)) amountPaid = value;
        if (key == "costs") costs = value;
        if (key == "createdAt" && IsString(value)) createdAt = value;
        if (key == "statusChangedAt" && IsString(value)) statusChangedAt = value;
      });
  if (!read) {
    out.append("null");
    return;
  }
  out.push_back('[');
  out.append(status);
  out.push_back(',');
  out.append(price);
  out.push_back(',');
  out.append(amountPaid);
  out.append(",[");
  // A cost without an amount counts as 0, as the record reads it.
  bool firstCost = true;
  RawReader(costs).Elements([&](std::string_view cost) {
    std::string_view amount = "0";
    RawReader(cost).Members([&](std::string_view key, std::string_view value) {
      if (key == "amount" && IsNumber(value)) amount = value;
    });
    if (!firstCost) out.push_back(',');
    firstCost = false;
    out.append(amount);
  });
  out.append("],");
  out.append(createdAt);
  out.push_back(',');
  out.append(statusChangedAt);
  out.push_back(']');
}

std::string OverviewJSON(const std::vector<std::shared_ptr<const std::string>>& newest,
                         const std::vector<std::shared_ptr<const std::string>>& listed) {
  std::string out;
  // About the length of a row with its separator.
  out.reserve(listed.size() * 80 + 64);
  out.append("{\"latest\":[");
  for (size_t i = 0; i < newest.size(); i++) {
    if (i > 0) out.push_back(',');
    out.append(*newest[i]);
  }
  out.append("],\"figures\":[");
  for (size_t i = 0; i < listed.size(); i++) {
    if (i > 0) out.push_back(',');
    AppendFiguresRow(out, *listed[i]);
  }
  out.append("]}");
  return out;
}

}  // namespace quorel
