// The process environment and the user's folders, read the way each system
// means them: on Windows the variables are read as UTF-16 and returned as
// UTF-8, so a folder under a user name written in Arabic letters keeps its
// name; on Linux the bytes are returned as they stand.
//
// Thread-safe as long as nothing changes the environment meanwhile.
#pragma once

#include <string>

namespace quorel {

// The variable's value, or "" when it is unset.
std::string EnvironmentVariable(const char* name);

// The folder where a user's programs keep their settings when no local
// application-data folder is named: %APPDATA% on Windows, $XDG_CONFIG_HOME
// else ~/.config on Linux. "" when none can be found.
std::string UserConfigFolder();

}  // namespace quorel
