// The settings of a fresh installation; see vocabulary.h.
#include "model/vocabulary.h"

namespace quorel {

Settings DefaultSettings() {
  Settings s;
  s.refPrefix = kDefaultReferencePrefix;
  s.issuePresets = std::vector<std::string>{"Flash", "FRP", "Flash + FRP"};
  s.lang = "fr";
  return s;
}

}  // namespace quorel
