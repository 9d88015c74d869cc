// Defaults of a fresh installation.
#include "store/records.h"

namespace quorel {

Settings DefaultSettings() {
  Settings s;
  s.refPrefix = "TR";
  s.issuePresets = std::vector<std::string>{"Flash", "FRP", "Flash + FRP"};
  s.lang = "fr";
  return s;
}

}  // namespace quorel
