// Reading a request target; see query_string.h.
#include "cloud/query_string.h"

#include "platform/text.h"

namespace quorel::cloud {
namespace {

// Percent-decodes `text` in one pass. Each "%XY" becomes the byte of hex XY, so "a%2Fb" reads as
// "a/b", and with `plusIsSpace` a "+" becomes a space. A "%" without two hex digits after it makes
// the whole text unreadable.
std::optional<std::string> Decoded(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexDigitValue(text[i + 1]), low = HexDigitValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else if (plusIsSpace && text[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

// The path ends at the first "?" and is decoded with "+" kept as it is. The rest is split on "&"
// into name=value pairs. Empty pairs, as in "a=1&&b=2", are skipped, and a name without "=" gets
// an empty value.
std::optional<Target> ParseTarget(std::string_view target) {
  Target parsed;
  const size_t mark = target.find('?');
  std::optional<std::string> path = Decoded(target.substr(0, mark), false);
  if (!path) return std::nullopt;
  parsed.path = std::move(*path);
  if (mark == std::string_view::npos) return parsed;
  std::string_view query = target.substr(mark + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    std::optional<std::string> name = Decoded(pair.substr(0, eq), true);
    std::optional<std::string> value =
        Decoded(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
    if (!name || !value) return std::nullopt;
    parsed.query.emplace(std::move(*name), std::move(*value));
  }
  return parsed;
}

}  // namespace quorel::cloud
