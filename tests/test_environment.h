// Setting and removing an environment variable in tests, on both platforms,
// the way the till reads it (platform/environment.h). Not thread-safe: call
// it while no other thread reads the environment.
#pragma once

#include <cstdlib>

namespace quorel {

// Sets the variable, or removes it for null.
inline void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value ? value : "");
#else
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
#endif
}

}  // namespace quorel
