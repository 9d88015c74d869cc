// The handlers for the shop's own data: its backups, a restore, and the
// cloud account's token (their routes are in routes.cc).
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
//   POST   data/start-anew  the kept data that does not open on this machine
//                           (status "unreadableData") set aside unchanged,
//                           and a new shop started; 409 NO_UNREADABLE_DATA
//                           when there is none
//   GET    account          {"tokenSet","fromEnvironment"}
//   POST   account/token    {"token"}: kept; a sync run follows
//   DELETE account/token    the kept token removed; a sync run follows
//
// Without backups (ApiParts::backups null) the backup routes answer as
// unknown paths. No answer ever holds the password or the token. Refusals
// are 400 (409 for a download without a password) with {"error":CODE} and
// change nothing; 503 NOT_SAVED, as everywhere, for what the disk did not
// keep. One restore runs at a time: one asked for meanwhile is answered 429
// {"error":"RESTORE_BUSY"} at once. Thread-safe: the store and the backups
// do the locking.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/api.h"

namespace quorel {

// `text` with each "%XX" replaced by the byte it names; none when a "%" is
// not followed by two hexadecimal digits.
std::optional<std::string> PercentDecoded(std::string_view text);

namespace api {

Answer GetBackupStatus(const ApiCall& call);
Answer DownloadBackup(const ApiCall& call);
Answer SetBackupPassword(const ApiCall& call);
Answer SetBackupFolder(const ApiCall& call);
Answer Restore(const ApiCall& call);
Answer RestoreTakingAccount(const ApiCall& call);
Answer StartAnew(const ApiCall& call);
Answer GetAccount(const ApiCall& call);
Answer SetAccountToken(const ApiCall& call);
Answer RemoveAccountToken(const ApiCall& call);

}  // namespace api
}  // namespace quorel
