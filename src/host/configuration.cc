// Reading the configuration from the environment; see configuration.h.
#include "host/configuration.h"

#include "platform/environment.h"
#include "sync/sync_client.h"

namespace quorel {

Configuration ReadConfiguration() {
  Configuration config;
  config.localAppData = EnvironmentVariable("LOCALAPPDATA");
  config.serverBase = ServerBaseURL(EnvironmentVariable("QUOREL_SERVER").c_str());
  config.environmentToken = EnvironmentVariable("QUOREL_TOKEN");
  config.headless = EnvironmentVariable("QUOREL_HEADLESS") == "1";
  return config;
}

}  // namespace quorel
