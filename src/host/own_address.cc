// Telling the till's own addresses apart; see own_address.h.
#include "host/own_address.h"

#include <cctype>
#include <string_view>

namespace quorel {

bool IsOwnAddress(const std::string& origin, const std::string& target) {
  if (origin.empty()) return false;
  std::string_view rest = target;
  if (rest.starts_with("blob:")) rest.remove_prefix(5);
  if (!rest.starts_with(origin)) return false;
  rest.remove_prefix(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool OpensOutside(const std::string& target) {
  size_t colon = target.find(':');
  // No colon means no scheme, so the address never opens outside.
  if (colon == std::string::npos) return false;
  std::string scheme;
  for (char c : target.substr(0, colon)) {
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return scheme == "http" || scheme == "https" || scheme == "tel" || scheme == "mailto" ||
         scheme == "sms";
}

}  // namespace quorel
