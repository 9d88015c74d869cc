// The automatic backups and the one made by hand; see backups.h.
#include "backups/backups.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "json/utf8.h"
#include "model/ids.h"
#include "model/vocabulary.h"
#include "storage/state_file.h"

namespace quorel {
namespace {

constexpr std::string_view kNamePrefix = "quorel-repair-";
constexpr std::string_view kNameSuffix = ".qrbackup";
constexpr size_t kStampChars = 16;  // YYYYMMDDTHHMMSSZ
// Long shop names are cut (between characters) so the whole name stays
// far below the file systems' limits.
constexpr size_t kMaxShopBytes = 60;

uint32_t CodePoint(std::string_view s, size_t at, size_t length) {
  uint32_t c = static_cast<unsigned char>(s[at]) & (0x7f >> length);
  for (size_t i = 1; i < length; ++i) c = c << 6 | (static_cast<unsigned char>(s[at + i]) & 0x3f);
  return c;
}

// Whether a character beyond ASCII is a letter or digit of some script, as
// far as a file name needs: the blocks of spaces, punctuation, symbols and
// emoji, and the Arabic script's own punctuation, are not.
bool IsWordCharacter(uint32_t c) {
  if (c < 0xC0 || c == 0xD7 || c == 0xF7) return false;
  if (c >= 0x2000 && c <= 0x2BFF) return false;   // punctuation, symbols, arrows
  if (c >= 0x3000 && c <= 0x303F) return false;   // CJK punctuation
  if (c >= 0xFE00 && c <= 0xFE0F) return false;   // variation selectors
  if (c >= 0xFF00 && c <= 0xFF0F) return false;   // full-width punctuation
  if (c == 0xFEFF || c >= 0x1F000) return false;  // byte-order mark, emoji
  switch (c) {
    case 0x060C:  // Arabic comma
    case 0x061B:  // semicolon
    case 0x061F:  // question mark
    case 0x066A:  // percent sign
    case 0x066B:  // decimal separator
    case 0x066C:  // thousands separator
    case 0x066D:  // five-pointed star
    case 0x06D4:  // full stop
      return false;
    default:
      return true;
  }
}

// "YYYY-MM-DDTHH:MM:SSZ" as "YYYYMMDDTHHMMSSZ"; the digits of anything
// else, as far as they go.
}  // namespace

std::string BackupFileName(std::string_view shopName, std::string_view utcISO) {
  std::string shop;
  bool dash = false;
  for (size_t i = 0; i < shopName.size();) {
    const unsigned char byte = static_cast<unsigned char>(shopName[i]);
    size_t length = byte < 0x80 ? 1 : ValidSequenceLength(shopName, i);
    bool keep = length == 1 ? byte < 0x80 && std::isalnum(byte)
                            : length > 1 && IsWordCharacter(CodePoint(shopName, i, length));
    if (length == 0) length = 1;
    if (keep) {
      if (shop.size() + length + 1 > kMaxShopBytes) break;
      if (dash && !shop.empty()) shop.push_back('-');
      shop.append(shopName.substr(i, length));
      dash = false;
    } else {
      dash = true;
    }
    i += length;
  }
  if (shop.empty()) shop = "boutique";
  return std::string(kNamePrefix) + shop + "-" + CompactUTC(utcISO) + std::string(kNameSuffix);
}

std::string BackupFileTime(std::string_view name) {
  const size_t least = kNamePrefix.size() + 2 + kStampChars + kNameSuffix.size();
  if (name.size() < least || name.substr(0, kNamePrefix.size()) != kNamePrefix ||
      name.substr(name.size() - kNameSuffix.size()) != kNameSuffix) {
    return "";
  }
  std::string_view stamp = name.substr(name.size() - kNameSuffix.size() - kStampChars, kStampChars);
  if (name[name.size() - kNameSuffix.size() - kStampChars - 1] != '-') return "";
  for (size_t i = 0; i < kStampChars; ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(stamp[i]));
    if (i == 8 ? stamp[i] != 'T' : i == 15 ? stamp[i] != 'Z' : !digit) return "";
  }
  std::string iso;
  iso.append(stamp.substr(0, 4)).append("-").append(stamp.substr(4, 2)).append("-");
  iso.append(stamp.substr(6, 2)).append("T").append(stamp.substr(9, 2)).append(":");
  iso.append(stamp.substr(11, 2)).append(":").append(stamp.substr(13, 2)).append("Z");
  return iso;
}

Backups::Backups(Store& store, std::string dataFolder, FileSystem& fs, uint32_t iterations)
    : store_(store),
      ownFolder_(JoinPath(dataFolder, "Backups")),
      fs_(fs),
      iterations_(iterations) {}

Backups::~Backups() { Stop(); }

void Backups::Start() {
  std::string newest = newestOnDisk(ownFolder_);
  const std::string extra = store_.BackupFolder();
  if (!extra.empty()) newest = std::max(newest, newestOnDisk(extra));
  {
    std::lock_guard<std::mutex> lock(mu_);
    status_.lastBackupAt = std::move(newest);
    startUp_ = true;
  }
  // The thread is woken only for a change that needs a backup: none is
  // made without a password (keeping one asks for a backup by itself), and
  // with one, a change needs a backup as the first of its day or while the
  // last backup failed.
  store_.SetChangeListener([this](const CommittedChange& kept) {
    if (!kept.backupPasswordSet) return;
    std::lock_guard<std::mutex> lock(mu_);
    if (status_.lastError.empty() && std::string_view(kept.now).substr(0, 10) == changeDay_) return;
    changed_ = true;
    wake_.notify_all();
  });
  thread_ = std::thread(&Backups::loop, this);
}

void Backups::Stop() {
  store_.SetChangeListener(nullptr);
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    wake_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

void Backups::Request() {
  std::lock_guard<std::mutex> lock(mu_);
  requested_ = true;
  wake_.notify_all();
}

void Backups::WaitIdle() {
  std::unique_lock<std::mutex> lock(mu_);
  wake_.wait(lock, [&] { return stopping_ || (!startUp_ && !requested_ && !changed_ && !busy_); });
}

Backups::PasswordChange Backups::SetPassword(const std::string& password) {
  const size_t characters = std::count_if(password.begin(), password.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  });
  if (characters < kBackupPasswordMinLength) return PasswordChange::kTooShort;
  if (!store_.SetBackupPassword(password)) return PasswordChange::kNotSaved;
  Request();
  return PasswordChange::kSet;
}

Backups::FolderChange Backups::SetFolder(const std::string& folder) {
  // A relative path would be taken from wherever the till was started.
  if (!folder.empty() && (!IsAbsolutePath(folder) || !fs_.IsFolder(folder))) {
    return FolderChange::kNotFound;
  }
  if (!store_.SetBackupFolder(folder)) return FolderChange::kNotSaved;
  if (!folder.empty()) Request();
  return FolderChange::kSet;
}

BackupStatus Backups::Status() const {
  BackupStatus status;
  {
    std::lock_guard<std::mutex> lock(mu_);
    status = status_;
  }
  status.passwordSet = !store_.BackupPassword().empty();
  status.folder = store_.BackupFolder();
  return status;
}

std::variant<BackupDownload, DownloadRefusal> Backups::MakeNow() {
  const std::string password = store_.BackupPassword();
  if (password.empty()) return DownloadRefusal::kNoPassword;
  const std::string now = store_.Now();
  auto sealed = SealBackup(store_.WholeStateJSON(), password, iterations_);
  std::string* bytes = std::get_if<std::string>(&sealed);
  if (!bytes) return DownloadRefusal::kCipherFailure;
  return BackupDownload{BackupFileName(store_.GetSettings().storeName, now), std::move(*bytes)};
}

void Backups::loop() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    busy_ = false;
    wake_.notify_all();
    wake_.wait(lock, [&] { return stopping_ || startUp_ || requested_ || changed_; });
    if (stopping_) return;
    // Both flags are taken, whichever is set.
    const bool atStartUp = std::exchange(startUp_, false);
    const bool asked = std::exchange(requested_, false);
    const bool due = atStartUp || asked;
    const bool changed = std::exchange(changed_, false);
    busy_ = true;
    const bool failing = !status_.lastError.empty();
    std::string changeDay = changeDay_;
    lock.unlock();

    const std::string password = store_.BackupPassword();
    const std::string now = store_.Now();
    const std::string today = now.substr(0, 10);
    const bool firstChangeToday = changed && today != changeDay;
    if (!password.empty() && (due || firstChangeToday || (changed && failing))) {
      if (changed) changeDay = today;
      writeAll(password, now);
    }
    lock.lock();
    if (!password.empty()) changeDay_ = std::move(changeDay);
  }
}

void Backups::writeAll(const std::string& password, const std::string& now) {
  std::vector<std::pair<std::string, bool>> folders = {{ownFolder_, true}};
  const std::string extra = store_.BackupFolder();
  if (!extra.empty()) folders.emplace_back(extra, false);
  const std::string name = BackupFileName(store_.GetSettings().storeName, now);
  auto sealed = SealBackup(store_.WholeStateJSON(), password, iterations_);
  const std::string* bytes = std::get_if<std::string>(&sealed);

  std::string error, errorFolder;
  bool written = false;
  for (const auto& [folder, own] : folders) {
    std::string failure = bytes ? writeInto(folder, name, *bytes, own) : "WRITE_FAILED";
    if (failure.empty()) {
      written = true;
    } else if (error.empty()) {
      error = std::move(failure);
      errorFolder = folder;
    }
  }
  std::lock_guard<std::mutex> lock(mu_);
  if (written) status_.lastBackupAt = std::max(status_.lastBackupAt, BackupFileTime(name));
  status_.lastError = std::move(error);
  status_.lastErrorFolder = std::move(errorFolder);
}

std::string Backups::writeInto(const std::string& folder, const std::string& name,
                               const std::string& bytes, bool own) {
  // The data folder's own is made when missing; the extra one (a USB
  // stick, say) is not: missing, it is reported.
  if (own) fs_.MakeFolders(folder, 0700);
  // A kept relative folder (from a backup taken whole) names no one place.
  if (!(own || IsAbsolutePath(folder)) || !fs_.IsFolder(folder)) return "FOLDER_MISSING";
  if (!ReplaceFileDurably(fs_, folder, JoinPath(folder, name), bytes)) return "WRITE_FAILED";
  tidy(folder);
  return "";
}

std::vector<std::pair<std::string, std::string>> Backups::backupsIn(
    const std::string& folder, std::vector<std::string>* temporaries) {
  std::vector<std::pair<std::string, std::string>> backups;
  std::vector<std::string> names;
  if (!fs_.ListFolder(folder, &names)) return backups;
  std::string head;
  for (std::string& name : names) {
    if (temporaries && !BackupFileTime(NameBeforeTemporary(name)).empty()) {
      temporaries->push_back(name);
      continue;
    }
    std::string time = BackupFileTime(name);
    if (time.empty()) continue;
    if (fs_.ReadStart(JoinPath(folder, name), kBackupHeaderBytes, &head) != ReadStatus::kOk ||
        !IsBackupHeader(head)) {
      continue;
    }
    backups.emplace_back(std::move(time), std::move(name));
  }
  return backups;
}

void Backups::tidy(const std::string& folder) {
  std::vector<std::string> temporaries;
  auto backups = backupsIn(folder, &temporaries);
  // Only this object's thread writes backups, and it is here: every
  // temporary file of a backup is what an interrupted one left.
  for (const std::string& name : temporaries) fs_.Remove(JoinPath(folder, name));
  if (backups.size() <= kBackupsKept) return;
  std::sort(backups.begin(), backups.end());
  for (size_t i = 0; i + kBackupsKept < backups.size(); ++i) {
    fs_.Remove(JoinPath(folder, backups[i].second));
  }
}

std::string Backups::newestOnDisk(const std::string& folder) {
  std::string newest;
  for (const auto& backup : backupsIn(folder, nullptr)) newest = std::max(newest, backup.first);
  return newest;
}

}  // namespace quorel
