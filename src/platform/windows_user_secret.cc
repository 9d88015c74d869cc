// The user's secrets protected with DPAPI in the user's scope; see
// user_secret.h.
#include <windows.h>
// After windows.h, which it needs.
#include <dpapi.h>

#include "platform/user_secret.h"

namespace quorel {
namespace {

// What the protected bytes are for; DPAPI keeps it beside them, unsealed.
constexpr wchar_t kDescription[] = L"Quorel Repair";

std::optional<std::string> Run(std::string_view in, bool protect) {
  DATA_BLOB input{static_cast<DWORD>(in.size()),
                  reinterpret_cast<BYTE*>(const_cast<char*>(in.data()))};
  DATA_BLOB output{};
  // No window may appear: the till starts before anyone could answer one.
  const DWORD flags = CRYPTPROTECT_UI_FORBIDDEN;
  const BOOL done =
      protect ? CryptProtectData(&input, kDescription, nullptr, nullptr, nullptr, flags, &output)
              : CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, flags, &output);
  if (!done) return std::nullopt;
  std::string bytes(reinterpret_cast<const char*>(output.pbData), output.cbData);
  // The unprotected secret is not left behind in memory given back.
  SecureZeroMemory(output.pbData, output.cbData);
  LocalFree(output.pbData);
  return bytes;
}

class DpapiProtector final : public UserSecretProtector {
 public:
  std::optional<std::string> Protect(std::string_view secret) override { return Run(secret, true); }
  std::optional<std::string> Unprotect(std::string_view protectedBytes) override {
    return Run(protectedBytes, false);
  }
};

}  // namespace

UserSecretProtector* SystemUserSecretProtector() {
  static DpapiProtector protector;
  return &protector;
}

}  // namespace quorel
