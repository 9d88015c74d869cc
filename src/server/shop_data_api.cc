// The routes for backups, restore and the account; see shop_data_api.h.
#include "server/shop_data_api.h"

#include <mutex>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "platform/environment.h"

namespace quorel {
namespace {

ApiAnswer Answer(int status, std::string json, bool startsSync = false) {
  return ApiAnswer{status, std::move(json), startsSync};
}

ApiAnswer Refused(int status, std::string_view code) {
  std::string json = "{\"error\":";
  AppendJSONString(json, code);
  json.push_back('}');
  return Answer(status, std::move(json));
}

ApiAnswer NotSaved() { return Answer(503, std::string(kNotSavedJSON)); }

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

std::string AccountJSON(const Store& store) {
  std::string json = "{\"tokenSet\":";
  AppendJSONBool(json, !store.AccountToken().empty());
  json.append(",\"fromEnvironment\":");
  AppendJSONBool(json, !EnvironmentVariable("QUOREL_TOKEN").empty());
  json.push_back('}');
  return json;
}

// A body's text member; empty for anything but a text.
std::string BodyText(std::string_view body, const char* key) {
  std::optional<JSON> value = ParseFirstValue(body);
  return value ? TextField(*value, key) : std::string();
}

// A pasted token often brings a space or a line break along.
std::string Trimmed(std::string text) {
  const char* space = " \t\r\n";
  size_t first = text.find_first_not_of(space);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::optional<ApiAnswer> RouteBackups(Backups& backups, std::string_view method,
                                      std::string_view rest, std::string_view body) {
  if (rest == "backup" && method == "GET") return Answer(200, BackupStatusJSON(backups.Status()));
  if (rest == "backup" && method == "POST") {
    auto made = backups.MakeNow();
    if (DownloadRefusal* refusal = std::get_if<DownloadRefusal>(&made)) {
      return *refusal == DownloadRefusal::kNoPassword ? Refused(409, "NO_PASSWORD") : NotSaved();
    }
    BackupDownload& download = std::get<BackupDownload>(made);
    ApiAnswer answer;
    answer.fileName = std::move(download.fileName);
    answer.file = std::move(download.bytes);
    return answer;
  }
  if (rest == "backup/password" && method == "POST") {
    switch (backups.SetPassword(BodyText(body, "password"))) {
      case Backups::PasswordChange::kTooShort:
        return Refused(400, "PASSWORD_TOO_SHORT");
      case Backups::PasswordChange::kNotSaved:
        return NotSaved();
      case Backups::PasswordChange::kSet:
        break;
    }
    return Answer(200, BackupStatusJSON(backups.Status()));
  }
  if (rest == "backup/folder" && method == "POST") {
    switch (backups.SetFolder(BodyText(body, "folder"))) {
      case Backups::FolderChange::kNotFound:
        return Refused(400, "FOLDER_NOT_FOUND");
      case Backups::FolderChange::kNotSaved:
        return NotSaved();
      case Backups::FolderChange::kSet:
        break;
    }
    return Answer(200, BackupStatusJSON(backups.Status()));
  }
  return std::nullopt;
}

// One restore at a time in the process: each may cost half a second of
// key derivation and then holds the store's lock, so a pile of them would
// stall every other request. Others are told at once instead of queued.
std::mutex restoreTurn;

ApiAnswer Restore(Store& store, std::string_view file, const std::string* passwordHeader,
                  Store::RestoredSecrets secrets) {
  std::unique_lock<std::mutex> turn(restoreTurn, std::try_to_lock);
  if (!turn.owns_lock()) return Refused(429, "RESTORE_BUSY");
  std::optional<std::string> password = PercentDecoded(passwordHeader ? *passwordHeader : "");
  if (!password) return Refused(400, "WRONG_PASSWORD");
  auto opened = OpenBackup(file, *password);
  if (BackupError* error = std::get_if<BackupError>(&opened)) {
    switch (*error) {
      case BackupError::kNotABackup:
        return Refused(400, "NOT_A_BACKUP");
      case BackupError::kNewerVersion:
        return Refused(400, "NEWER_VERSION");
      case BackupError::kWrongPassword:
        return Refused(400, "WRONG_PASSWORD");
      case BackupError::kCipherFailure:
        return NotSaved();
    }
  }
  switch (store.Restore(std::get<std::string>(opened), secrets)) {
    case Store::RestoreResult::kNotAState:
      return Refused(400, "NOT_A_BACKUP");
    case Store::RestoreResult::kNotSaved:
      return NotSaved();
    case Store::RestoreResult::kRestored:
      break;
  }
  // The restored outbox goes out under this machine's fingerprint.
  return Answer(200, "{\"ok\":true}", true);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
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
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::optional<ApiAnswer> RouteShopDataApi(Store& store, Backups* backups, std::string_view method,
                                          std::string_view rest, std::string_view body,
                                          const std::string* passwordHeader) {
  if (rest == "restore" && method == "POST") {
    return Restore(store, body, passwordHeader, Store::RestoredSecrets::kKeepThisTills);
  }
  if (rest == "restore/take-account" && method == "POST") {
    return Restore(store, body, passwordHeader, Store::RestoredSecrets::kTakeTheBackups);
  }
  if (rest == "account" && method == "GET") return Answer(200, AccountJSON(store));
  if (rest == "account/token" && (method == "POST" || method == "DELETE")) {
    std::string token = method == "POST" ? Trimmed(BodyText(body, "token")) : "";
    if (method == "POST" && token.empty()) return Refused(400, "EMPTY_TOKEN");
    if (!store.SetAccountToken(token)) return NotSaved();
    return Answer(200, AccountJSON(store), true);
  }
  if (backups) return RouteBackups(*backups, method, rest, body);
  return std::nullopt;
}

}  // namespace quorel
