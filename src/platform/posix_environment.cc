// The environment on Linux; see environment.h.
#include <cstdlib>

#include "platform/environment.h"

namespace quorel {

std::string EnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string UserConfigFolder() {
  // $XDG_CONFIG_HOME wins when set and not empty, taken as it stands; otherwise $HOME gets
  // "/.config", with no doubled slash: "/home/a/" gives "/home/a/.config".
  std::string folder = EnvironmentVariable("XDG_CONFIG_HOME");
  if (!folder.empty()) return folder;
  std::string home = EnvironmentVariable("HOME");
  if (home.empty()) return "";
  return home.back() == '/' ? home + ".config" : home + "/.config";
}

}  // namespace quorel
