// CloudRestore: what the till asks the cloud service besides its sync runs,
// to move a shop onto this computer: the account's tills, and one till's
// records pulled as a whole state to restore.
//
// Requests go to the sync's service (the same base address, and only where
// the token may travel, TokenMayTravelTo) over a transport of their own,
// whose limits fit a whole shop's records rather than an acknowledgement.
// The token is sent only in request bodies, never kept or logged here,
// and returned only inside the pulled state, sealed like the rest. Thread-safe as its transport is;
// it holds nothing else that changes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sync/sync_client.h"

namespace quorel {

// What a restore from the cloud may need: minutes and a few hundred
// megabytes for the largest shops (100,000 repairs pull as about 60 MB).
inline constexpr TransportLimits kCloudRestoreLimits{std::chrono::minutes(5), size_t{1} << 30};

// One till of the account, as the service last saw it.
struct CloudTill {
  std::string fingerprint;
  std::string storeName;  // from its settings; empty before it sent them
  std::string lastSeen;   // "YYYY-MM-DDTHH:MM:SSZ" as the service writes it
  bool thisTill = false;  // the computer asking
};

// Why the service could not give what was asked.
enum class CloudRefusal {
  kAddress,      // the service's address may not receive the token
  kUnreachable,  // no answer, or the service down or busy
  kBadToken,     // no such account, or a revoked one
  kUnknownTill,  // the account has no such till
  kBadAnswer,    // an answer that is not what was asked for
};
// The code the till's API answers for a refusal.
std::string_view CloudRefusalCode(CloudRefusal refusal);

class CloudRestore {
 public:
  // `transport` is borrowed and must outlive this; `fingerprint` is this
  // computer's, the one its own sync runs send; `accountToken` gives the
  // token of the account this till syncs with, as the sync client asks it.
  CloudRestore(std::string baseURL, std::string fingerprint,
               std::function<std::string()> accountToken, Transport& transport);

  // The token of the account this till syncs with; empty when none.
  std::string AccountToken() const { return accountToken_(); }

  // The account's tills, the most recently seen first.
  std::variant<std::vector<CloudTill>, CloudRefusal> Tills(const std::string& token) const;

  // The whole state of the till `from` as the service holds it, as the
  // state file's JSON: its settings and every record it holds (deleted ones
  // too, as the till itself keeps them), the service's time as the sync
  // cursor, `token` as the account token, and an outbox holding only this
  // computer's settings, so the service learns the shop's name for it.
  // None of the pulled repairs goes back to the service as a change of
  // this computer.
  std::variant<std::string, CloudRefusal> Pull(const std::string& token,
                                               const std::string& from) const;

 private:
  std::variant<std::string, CloudRefusal> post(const std::string& endpoint,
                                               const std::string& body) const;

  const std::string baseURL_;
  const std::string fingerprint_;
  const std::function<std::string()> accountToken_;
  Transport& transport_;
};

}  // namespace quorel
