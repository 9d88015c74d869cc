// Reaching the Windows API: each function is looked up by name in its
// system DLL when first used (LoadLibraryExW from the system folder, then
// GetProcAddress), and text crosses to the wide-character calls as UTF-16.
//
// Windows builds only. Thread-safe: a lookup is cached in a function-local
// static, and the conversions keep no state.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace quorel::win {

// The function's address, or null when the DLL or the function is missing.
FARPROC Lookup(const wchar_t* dll, const char* name);

// The function typed as `Fn` (for instance decltype(CreateMutexW)).
template <typename Fn>
Fn* Function(const wchar_t* dll, const char* name) {
  // Through the generic function pointer type, which every function
  // pointer converts from and to without a cast-function-type warning.
  return reinterpret_cast<Fn*>(reinterpret_cast<void (*)()>(Lookup(dll, name)));
}

// Looks the function up once, on the first call that reaches this line.
#define QUOREL_WINAPI(dll, fn)                                                          \
  ([]() -> decltype(&fn) {                                                              \
    static decltype(&fn) const found = ::quorel::win::Function<decltype(fn)>(dll, #fn); \
    return found;                                                                       \
  }())

// `text` (UTF-8) as zero-terminated UTF-16; invalid bytes become U+FFFD.
std::wstring Utf16(std::string_view text);
// `text` (UTF-16) as UTF-8.
std::string Utf8(std::wstring_view text);

}  // namespace quorel::win
