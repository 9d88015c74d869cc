// Accounts: who may push to the service and read from it, each known by a
// token.
//
// A token is 32 bytes of the system's cryptographic random source written
// in hex after "qc_"; the database keeps only its SHA-256, so a copy of
// the database lets no one in. The token itself is shown once, when the
// account is made, and never written anywhere by the service. A revoked
// account's token opens nothing; its data stays.
// Plain functions over a connection the caller holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/database.h"

namespace quorel::cloud {

struct NewAccount {
  int64_t id = 0;
  std::string token;
};

struct AccountRow {
  int64_t id = 0;
  std::string name;
  std::string createdAt;
  std::string revokedAt;  // empty while the account is active
  int64_t tills = 0;
};

// A fresh token; throws std::runtime_error when the random source fails.
std::string NewToken();
// What the database keeps of a token: its SHA-256 in hex.
std::string TokenHash(std::string_view token);

NewAccount CreateAccount(Database& db, const std::string& name);
std::vector<AccountRow> ListAccounts(Database& db);
// False when no account has that id.
bool RevokeAccount(Database& db, int64_t id);
// The active account whose token this is.
std::optional<int64_t> AccountForToken(Database& db, std::string_view token);

}  // namespace quorel::cloud
