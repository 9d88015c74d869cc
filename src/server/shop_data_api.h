// The API's routes for the shop's own data: its backups, a restore, and the
// cloud account's token. Like RouteApi, independent of the HTTP library.
//
//   GET    backup           what the page shows of the backups (BackupStatus)
//   POST   backup/password  {"password"}: kept, and a backup written
//   POST   backup/folder    {"folder"}: the extra folder; "" removes it
//   POST   backup           the backup file, to download
//   POST   restore          the backup file as the body, its password in the
//                           header X-Backup-Password (percent-encoded UTF-8);
//                           this till keeps its own account token, backup
//                           password and extra folder
//   POST   restore/take-account  the same, taking the backup's account
//                           token, backup password and extra folder too
//   GET    account          {"tokenSet","fromEnvironment"}
//   POST   account/token    {"token"}: kept; a sync run follows
//   DELETE account/token    the kept token removed; a sync run follows
//
// No answer ever holds the password or the token. Refusals are 400 (409
// for a download without a password) with {"error":CODE} and change
// nothing; 503 NOT_SAVED, as everywhere, for what the disk did not keep.
// One restore runs at a time in the process: one asked for meanwhile is
// answered 429 {"error":"RESTORE_BUSY"} at once.
// Thread-safe: the store and the backups do the locking.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "backups/backups.h"
#include "server/api.h"
#include "store/store.h"

namespace quorel {

// The answer for `rest` (the path after "/api/") when it is one of the
// routes above, none otherwise. `backups` may be null: its routes are then
// unknown. `passwordHeader` is X-Backup-Password's value (null: absent).
std::optional<ApiAnswer> RouteShopDataApi(Store& store, Backups* backups, std::string_view method,
                                          std::string_view rest, std::string_view body,
                                          const std::string* passwordHeader);

// `text` with each "%XX" replaced by the byte it names; none when a "%" is
// not followed by two hexadecimal digits.
std::optional<std::string> PercentDecoded(std::string_view text);

}  // namespace quorel
