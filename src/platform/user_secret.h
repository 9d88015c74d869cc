// UserSecretProtector: keeps a small secret readable by this operating-system
// user only, wherever the machine's identity goes (a renamed PC, say).
//
// On Windows it is the Data Protection API in the user's scope
// (CryptProtectData), whose keys follow the user's password and profile; on
// Linux there is no such store and the protector is not available. The
// protected bytes are opaque and may be stored anywhere: only the same user
// can open them. Thread-safe: no shared state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorel {

class UserSecretProtector {
 public:
  virtual ~UserSecretProtector() = default;
  // The secret's protected form; none when the system refuses.
  virtual std::optional<std::string> Protect(std::string_view secret) = 0;
  // The secret of bytes Protect made for this user; none for any other bytes.
  virtual std::optional<std::string> Unprotect(std::string_view protectedBytes) = 0;
};

// This platform's protector, owned by the program; none where the platform
// has no such store.
UserSecretProtector* SystemUserSecretProtector();

}  // namespace quorel
