// The environment on Windows; see environment.h.
#include <vector>

#include "platform/environment.h"
#include "platform/windows_api.h"

namespace quorel {

std::string EnvironmentVariable(const char* name) {
  std::wstring wideName = win::Utf16(name);
  std::vector<wchar_t> value(256);
  for (;;) {
    DWORD length =
        GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return "";
    // Too small a buffer: the answer is the size needed, terminator included.
    if (length >= value.size()) {
      value.resize(length);
      continue;
    }
    return win::Utf8(std::wstring_view(value.data(), length));
  }
}

std::string UserConfigFolder() { return EnvironmentVariable("APPDATA"); }

}  // namespace quorel
