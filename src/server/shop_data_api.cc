// The handlers for backups, restore and the account; see shop_data_api.h.
#include "server/shop_data_api.h"

#include <mutex>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "platform/text.h"

namespace quorel {
namespace {

// Builds the object one member at a time in a fixed order. It reports only whether a password is
// set, never the password itself.
std::string BackupStatusJSON(const BackupStatus& status) {
  std::string json = "{\"passwordSet\":";
  AppendJSONBool(json, status.passwordSet);
  json.append(",\"folder\":");
  AppendJSONString(json, status.folder);
  json.append(",\"lastBackupAt\":");
  AppendJSONString(json, status.lastBackupAt);
  json.append(",\"lastError\":");
  AppendJSONString(json, status.lastError);
  json.append(",\"lastErrorFolder\":");
  AppendJSONString(json, status.lastErrorFolder);
  json.push_back('}');
  return json;
}

Answer AccountAnswer(const ApiParts& parts) {
  std::string json = "{\"tokenSet\":";
  // tokenSet is derived only from whether the kept token is non-empty, which is why
  // RemoveAccountToken can store "" to clear it.
  AppendJSONBool(json, !parts.store.AccountToken().empty());
  json.append(",\"fromEnvironment\":");
  AppendJSONBool(json, parts.tokenFromEnvironment);
  json.push_back('}');
  return JSONAnswer(200, std::move(json));
}

// A body's text member; empty for anything but a text.
std::string BodyText(std::string_view body, const char* key) {
  // A body that does not parse gives "", and so does a member that is missing or not a text. The
  // handler's setter then judges that empty value like any other.
  std::optional<JSON> value = ParseFirstValue(body);
  return value ? TextField(*value, key) : std::string();
}

}  // namespace

std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Two characters must follow the '%': for "%4" i=0 and the size is 2, so 2>=2 and decoding
    // fails; a lone trailing '%' fails the same way.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexDigitValue(text[i + 1]), low = HexDigitValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "%41", high=4 and low=1, giving the byte 4*16+1=65. Any byte can come out, including '/'
    // and NUL.
    out.push_back(static_cast<char>(high * 16 + low));
    // Together with the loop's ++i, this moves past both hex digits.
    i += 2;
  }
  return out;
}

namespace api {

Answer GetBackupStatus(const ApiCall& call) {
  // Without backups, this route answers exactly as an unknown /api/ path would.
  if (!call.parts.backups) return NotFoundAnswer();
  return JSONAnswer(200, BackupStatusJSON(call.parts.backups->Status()));
}

Answer DownloadBackup(const ApiCall& call) {
  if (!call.parts.backups) return NotFoundAnswer();
  auto made = call.parts.backups->MakeNow();
  if (DownloadRefusal* refusal = std::get_if<DownloadRefusal>(&made)) {
    // Only kNoPassword gets its own 409; any other refusal is reported as 503 NOT_SAVED.
    return *refusal == DownloadRefusal::kNoPassword ? ErrorAnswer(409, "NO_PASSWORD")
                                                    : NotSavedAnswer();
  }
  BackupDownload& download = std::get<BackupDownload>(made);
  return FileAnswer(download.fileName, std::move(download.bytes));
}

Answer SetBackupPassword(const ApiCall& call) {
  Backups* backups = call.parts.backups;
  if (!backups) return NotFoundAnswer();
  // The answer depends only on what SetPassword reports. After kSet, the status is read again so
  // the page sees the change.
  switch (backups->SetPassword(BodyText(call.request.body, "password"))) {
    case Backups::PasswordChange::kTooShort:
      return ErrorAnswer(400, "PASSWORD_TOO_SHORT");
    case Backups::PasswordChange::kNotSaved:
      return NotSavedAnswer();
    case Backups::PasswordChange::kSet:
      break;
  }
  return JSONAnswer(200, BackupStatusJSON(backups->Status()));
}

Answer SetBackupFolder(const ApiCall& call) {
  Backups* backups = call.parts.backups;
  if (!backups) return NotFoundAnswer();
  switch (backups->SetFolder(BodyText(call.request.body, "folder"))) {
    case Backups::FolderChange::kNotFound:
      return ErrorAnswer(400, "FOLDER_NOT_FOUND");
    case Backups::FolderChange::kNotSaved:
      return NotSavedAnswer();
    case Backups::FolderChange::kSet:
      break;
  }
  return JSONAnswer(200, BackupStatusJSON(backups->Status()));
}

namespace {

// Each restore may cost half a second of key derivation and then holds the
// store's lock, so a pile of them would stall every other request: one runs
// at a time, and others are told at once instead of queued.
Answer RestoreFromBackup(const ApiCall& call, Store::RestoredSecrets secrets) {
  // try_to_lock never waits, so a second restore gets 429 at once. The lock is released when
  // `turn` leaves scope, on every return below.
  std::unique_lock<std::mutex> turn(call.parts.restoreTurn, std::try_to_lock);
  if (!turn.owns_lock()) return ErrorAnswer(429, "RESTORE_BUSY");
  const std::string* header = call.request.Find("X-Backup-Password");
  // A missing header decodes to an empty password and is left to OpenBackup to judge. A broken
  // escape is reported as WRONG_PASSWORD, the same code as a password that does not open the
  // backup.
  std::optional<std::string> password = PercentDecoded(header ? *header : "");
  if (!password) return ErrorAnswer(400, "WRONG_PASSWORD");
  auto opened = OpenBackup(call.request.body, *password);
  if (BackupError* error = std::get_if<BackupError>(&opened)) {
    switch (*error) {
      case BackupError::kNotABackup:
        return ErrorAnswer(400, "NOT_A_BACKUP");
      case BackupError::kNewerVersion:
        return ErrorAnswer(400, "NEWER_VERSION");
      case BackupError::kWrongPassword:
        return ErrorAnswer(400, "WRONG_PASSWORD");
      // A cipher failure is reported as not saved (503) rather than as a fault in the request.
      case BackupError::kCipherFailure:
        return NotSavedAnswer();
    }
  }
  // `secrets` alone separates the two restore routes: it decides whether this till's own account
  // token, password and folder survive.
  switch (call.parts.store.Restore(std::get<std::string>(opened), secrets)) {
    case Store::RestoreResult::kNotAState:
      return ErrorAnswer(400, "NOT_A_BACKUP");
    case Store::RestoreResult::kNotSaved:
      return NotSavedAnswer();
    case Store::RestoreResult::kRestored:
      break;
  }
  // The restored outbox goes out under this machine's fingerprint.
  return call.parts.Change(JSONAnswer(200, "{\"ok\":true}"));
}

}  // namespace

Answer Restore(const ApiCall& call) {
  return RestoreFromBackup(call, Store::RestoredSecrets::kKeepThisTills);
}

Answer RestoreTakingAccount(const ApiCall& call) {
  return RestoreFromBackup(call, Store::RestoredSecrets::kTakeTheBackups);
}

Answer StartAnew(const ApiCall& call) {
  Store& store = call.parts.store;
  // This answer is not passed through Change, unlike the token handlers.
  if (!store.HoldsUnreadableData()) return ErrorAnswer(409, "NO_UNREADABLE_DATA");
  if (!store.StartAnew()) return NotSavedAnswer();
  return JSONAnswer(200, "{\"ok\":true}");
}

Answer GetAccount(const ApiCall& call) { return AccountAnswer(call.parts); }

Answer SetAccountToken(const ApiCall& call) {
  // Spaces are trimmed before the check, so a token of only spaces is refused with EMPTY_TOKEN,
  // just like a missing one.
  const std::string token = std::string(TrimSpaces(BodyText(call.request.body, "token")));
  if (token.empty()) return ErrorAnswer(400, "EMPTY_TOKEN");
  if (!call.parts.store.SetAccountToken(token)) return NotSavedAnswer();
  return call.parts.Change(AccountAnswer(call.parts));
}

Answer RemoveAccountToken(const ApiCall& call) {
  // Storing "" is what removes the token; AccountAnswer then reports tokenSet false.
  if (!call.parts.store.SetAccountToken("")) return NotSavedAnswer();
  return call.parts.Change(AccountAnswer(call.parts));
}

}  // namespace api
}  // namespace quorel
