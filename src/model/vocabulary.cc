// The settings of a fresh installation and the payment methods; see
// vocabulary.h.
#include "model/vocabulary.h"

#include <algorithm>

namespace quorel {

bool IsPaymentMethod(std::string_view method) {
  return std::find(std::begin(kPaymentMethods), std::end(kPaymentMethods), method) !=
         std::end(kPaymentMethods);
}

Settings DefaultSettings() {
  Settings s;
  s.refPrefix = kDefaultReferencePrefix;
  s.issuePresets = std::vector<std::string>{"Flash", "FRP", "Flash + FRP"};
  s.lang = "fr";
  return s;
}

}  // namespace quorel
