// Configuration: what the till takes from its environment, read once at
// start-up, through the reader that keeps Windows' UTF-16 values whole,
// and handed to the parts that need it. Plain data.
#pragma once

#include <string>

namespace quorel {

struct Configuration {
  // LOCALAPPDATA: the base of the data folder and of the web view's
  // profile; empty when unset.
  std::string localAppData;
  // QUOREL_SERVER: the cloud service's base address (ServerBaseURL).
  std::string serverBase;
  // QUOREL_TOKEN: an account token that wins over the one kept in the
  // settings; empty when unset.
  std::string environmentToken;
  // QUOREL_HEADLESS=1: serve without a window.
  bool headless = false;
};

Configuration ReadConfiguration();

}  // namespace quorel
