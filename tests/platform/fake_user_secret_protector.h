// A stand-in for the user's secret store: secrets are "protected" for one
// named user (reversibly, with that name in front), so a test can play a
// second user, or a system that refuses. Not thread-safe.
#pragma once

#include <string>

#include "platform/user_secret.h"

namespace quorel {

class FakeUserSecretProtector : public UserSecretProtector {
 public:
  explicit FakeUserSecretProtector(std::string user = "shop") : user_(std::move(user)) {}

  std::optional<std::string> Protect(std::string_view secret) override {
    ++protects;
    if (refuse) return std::nullopt;
    std::string bytes = user_ + ":";
    for (char c : secret) bytes.push_back(static_cast<char>(c ^ 0x5a));
    return bytes;
  }
  std::optional<std::string> Unprotect(std::string_view bytes) override {
    const std::string head = user_ + ":";
    if (refuse || !bytes.starts_with(head)) return std::nullopt;
    std::string secret;
    for (char c : bytes.substr(head.size())) secret.push_back(static_cast<char>(c ^ 0x5a));
    return secret;
  }

  bool refuse = false;
  int protects = 0;

 private:
  std::string user_;
};

}  // namespace quorel
