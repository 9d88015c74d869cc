// Reading a request's fields; see request.h.
#include "server/request.h"

#include <algorithm>

namespace quorel {
namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // Only ASCII letters are folded, so bytes above ASCII must match exactly.
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// A linear scan in field order, so a repeated field yields its first value; callers that need
// exactly one check Count first.
const std::string* Request::Find(std::string_view name) const {
  for (const HeaderField& f : fields) {
    if (EqualsIgnoringCase(f.name, name)) return &f.value;
  }
  return nullptr;
}

size_t Request::Count(std::string_view name) const {
  return static_cast<size_t>(std::count_if(fields.begin(), fields.end(), [&](const HeaderField& f) {
    return EqualsIgnoringCase(f.name, name);
  }));
}

bool NamesTag(const Request& request, std::string_view etag) {
  const std::string* header = request.Find("If-None-Match");
  if (!header) return false;
  std::string_view list = *header;
  // Walks the comma-separated list; an empty member such as between ", ," trims to nothing and
  // simply matches no tag.
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view tag = Trimmed(list.substr(0, comma));
    // Drops a weak prefix, so W/"p-7" matches the tag "p-7" just as "p-7" does.
    if (tag.substr(0, 2) == "W/") tag.remove_prefix(2);
    if (tag == "*" || tag == etag) return true;
    // The last member has no comma after it, so substr above took the rest of the list.
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace quorel
