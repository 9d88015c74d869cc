// StorePush: one push of a till written to the database, whole or not at
// all.
//
// In one transaction: the till is recorded (first seen, last seen) by its
// fingerprint; every change is added to the change log, as received; each
// record's current version becomes the one with the newest updatedAt, the
// later received when two are equal (so repeats and pushes that arrive out
// of order change nothing they should not); a repair's payment lines
// follow its current version; a settings change becomes its till's
// settings. Rows are written in the order of their keys, so two pushes
// touching the same records wait for each other instead of deadlocking
// (a deadlock is still retried). The caller answers only once this returns:
// then everything is committed.
// A plain function over a connection the caller holds; on a large push it
// makes each next slice of rows ready on a short-lived thread of its own
// while the database writes the current one.
#pragma once

#include <cstdint>
#include <string>

#include "cloud/database.h"
#include "cloud/sync_request.h"

namespace quorel::cloud {

inline constexpr char kSettingsKind[] = "setting";

// Returns the service's time of the push, the till's next cursor. Throws
// DatabaseError.
std::string StorePush(Database& db, int64_t account, const PushRequest& push);

// The till with `fingerprint` in `account`, recorded as seen now; its id.
int64_t SeeTill(Database& db, int64_t account, const std::string& fingerprint);

}  // namespace quorel::cloud
