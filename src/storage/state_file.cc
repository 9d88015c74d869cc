// Loading and saving the sealed state file; see state_file.h.
#include "storage/state_file.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "crypto/primitives.h"
#include "crypto/state_cipher.h"
#include "model/ids.h"
#include "model/vocabulary.h"
#include "platform/environment.h"
#include "platform/text.h"
#include "storage/journal.h"
#include "storage/state_codec.h"
#include "storage/state_decoder.h"

namespace quorel {
namespace {

constexpr char kFolderName[] = "Quorel Repair";
constexpr char kFileName[] = "data.enc";
constexpr char kJournalName[] = "data.journal";
constexpr char kNextJournalName[] = "data.journal.next";
constexpr char kKeyName[] = "data.key";
constexpr char kBeforeRestoreInfix[] = ".before-restore-";
constexpr size_t kUtcStampChars = 16;  // YYYYMMDDTHHMMSSZ
constexpr size_t kTemporaryRandomBytes = 8;
constexpr std::string_view kTemporarySuffix = ".tmp";

std::string CompactUtcNow() { return CompactUTC(NowUTC()); }

// What follows the last separator of `path`.
std::string_view FileNameOf(std::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// The number freeName gave the file name `name` after `base`: 1 for `base`
// itself, n for "<base>-<n>"; none for any other name.
std::optional<int> NumberAfter(std::string_view name, std::string_view base) {
  if (!name.starts_with(base)) return std::nullopt;
  std::string_view count = name.substr(base.size());
  if (count.empty()) return 1;
  if (count.size() < 2 || count.size() > 10 || count[0] != '-' ||
      count.find_first_not_of("0123456789", 1) != std::string_view::npos) {
    return std::nullopt;
  }
  return std::stoi(std::string(count.substr(1)));
}

}  // namespace

std::string TemporaryPath(std::string_view path) {
  unsigned char random[kTemporaryRandomBytes] = {};
  if (!RandomBytes(random, sizeof random)) std::fill(std::begin(random), std::end(random), 0);
  std::string tmp(path);
  tmp.push_back('.');
  AppendHex(tmp, random);
  return tmp.append(kTemporarySuffix);
}

std::string NameBeforeTemporary(std::string_view name) {
  if (!name.ends_with(kTemporarySuffix)) return "";
  name.remove_suffix(kTemporarySuffix.size());
  constexpr size_t kDigits = 2 * kTemporaryRandomBytes;
  if (name.size() > kDigits + 1 && name[name.size() - kDigits - 1] == '.' &&
      std::all_of(name.end() - kDigits, name.end(), [](char c) { return HexDigitValue(c) >= 0; })) {
    name.remove_suffix(kDigits + 1);
  }
  return std::string(name);
}

bool ReplaceFileDurably(FileSystem& fs, const std::string& folder, const std::string& path,
                        std::string_view bytes) {
  // Someone else put a link there: it is left alone rather than judged.
  if (fs.IsLink(path)) return false;
  const std::string tmp = TemporaryPath(path);
  if (!fs.CreateDurably(tmp, bytes, 0600) || !fs.Rename(tmp, path)) {
    fs.Remove(tmp);
    return false;
  }
  return fs.SyncFolder(folder.empty() ? "." : folder);
}

std::string DataFolder(std::string_view localAppData, FileSystem& fs) {
  std::string base(localAppData);
  if (base.empty()) base = UserConfigFolder();
  std::string folder = JoinPath(base, kFolderName);
  fs.MakeFolders(folder, 0700);
  return folder;
}

StateFile::StateFile(std::string folder, std::string fingerprint, FileSystem& fs,
                     std::function<std::string()> utcStamp, uint64_t minFoldBytes,
                     UserSecretProtector* protector)
    : folder_(std::move(folder)),
      path_(JoinPath(folder_, kFileName)),
      journalPath_(JoinPath(folder_, kJournalName)),
      nextJournalPath_(JoinPath(folder_, kNextJournalName)),
      keyPath_(JoinPath(folder_, kKeyName)),
      key_(DeriveDataKey(fingerprint)),
      readKey_(key_),
      protector_(protector),
      fs_(fs),
      utcStamp_(utcStamp ? std::move(utcStamp) : CompactUtcNow),
      minFoldBytes_(minFoldBytes),
      active_(journalPath_) {}

std::optional<State> StateFile::Load() {
  // A snapshot that was being written when the program ended is never read.
  std::vector<std::string> names;
  if (fs_.ListFolder(folderOrHere(), &names)) {
    for (const std::string& name : names) {
      if (NameBeforeTemporary(name) == kFileName) fs_.Remove(JoinPath(folder_, name));
    }
  }
  std::string sealed;
  ReadStatus read = fs_.ReadWhole(path_, &sealed);
  std::optional<State> state;
  if (read == ReadStatus::kOk) {
    snapshotBytes_ = sealed.size();
    std::optional<std::string> plaintext = openSnapshot(sealed);
    sealed = std::string();
    if (!plaintext) {
      unreadable_ = true;
      mayWrite_ = false;
      return std::nullopt;
    }
    state = DecodeState(*plaintext);
  } else if (read == ReadStatus::kNotFound && journalOpensUnderNoKey()) {
    unreadable_ = true;
    mayWrite_ = false;
    return std::nullopt;
  }
  if (read != ReadStatus::kNotFound && !state) {
    // The journals hold changes to that state only: they go aside with it.
    setAside(path_);
    if (fs_.Exists(journalPath_)) setAside(journalPath_);
    if (fs_.Exists(nextJournalPath_)) setAside(nextJournalPath_);
    return std::nullopt;
  }

  // Changes made since: the journal, then the one begun by a snapshot that
  // was not put in place before the program ended.
  const bool fromSnapshot = state.has_value();
  if (!state) {
    state.emplace();
    state->settings = DefaultSettings();
  }
  bool anyJournal = false;
  int64_t lastNumber = 0;
  for (const std::string* journal : {&journalPath_, &nextJournalPath_}) {
    const int64_t numberBefore = lastNumber;
    std::optional<JournalFile> kept = loadJournal(*journal, *state, &lastNumber);
    // Changes read from a journal set aside live in memory only until the
    // next snapshot: that one is written straight away.
    anyJournal = anyJournal || lastNumber != numberBefore;
    if (!kept) continue;
    anyJournal = true;
    active_ = *journal;
    activeBytes_ = kept->goodBytes;
    activeListed_ = true;
    activeDirty_ = kept->tornEndLeft;
    journalBytes_ += kept->goodBytes;
  }
  nextNumber_ = lastNumber + 1;
  // Changes found at start-up are folded into a new snapshot straight away.
  foldNow_ = anyJournal;
  if (!fromSnapshot && !anyJournal) {
    keepProtectedKey();
    return std::nullopt;
  }
  if (readKey_ != key_) sealAgain(*state);
  keepProtectedKey();
  return state;
}

std::optional<DataKey> StateFile::protectedKey() {
  std::string bytes;
  if (!protector_ || fs_.ReadWhole(keyPath_, &bytes) != ReadStatus::kOk) return std::nullopt;
  std::optional<std::string> secret = protector_->Unprotect(bytes);
  DataKey key;
  if (!secret || secret->size() != key.size()) return std::nullopt;
  std::copy(secret->begin(), secret->end(), key.begin());
  std::fill(secret->begin(), secret->end(), '\0');
  return key;
}

void StateFile::keepProtectedKey() {
  if (!protector_ || !mayWrite_) return;
  if (std::optional<DataKey> kept = protectedKey(); kept && *kept == key_) return;
  std::optional<std::string> bytes = protector_->Protect(
      std::string_view(reinterpret_cast<const char*>(key_.data()), key_.size()));
  // Only a spare copy: without it the data still opens on this machine.
  if (bytes) ReplaceFileDurably(fs_, folderOrHere(), keyPath_, *bytes);
}

std::optional<std::string> StateFile::openSnapshot(std::string_view sealed) {
  auto opened = OpenState(key_, sealed);
  if (std::string* plaintext = std::get_if<std::string>(&opened)) return std::move(*plaintext);
  std::optional<DataKey> kept = protectedKey();
  if (!kept || *kept == key_) return std::nullopt;
  opened = OpenState(*kept, sealed);
  std::string* plaintext = std::get_if<std::string>(&opened);
  if (!plaintext) return std::nullopt;
  readKey_ = *kept;
  return std::move(*plaintext);
}

bool StateFile::journalOpensUnderNoKey() {
  for (const std::string* journal : {&journalPath_, &nextJournalPath_}) {
    std::string bytes;
    if (fs_.ReadWhole(*journal, &bytes) != ReadStatus::kOk || bytes.empty()) continue;
    auto opens = [&bytes](const DataKey& key) {
      JournalRead read = ReadJournal(key, bytes, [](int64_t, std::string_view) { return true; });
      // A first record cut short was never answered: not a sign of another key.
      return read.records > 0 || read.tail == JournalRead::Tail::kTorn;
    };
    if (opens(key_)) return false;
    std::optional<DataKey> kept = protectedKey();
    if (!kept || *kept == key_ || !opens(*kept)) return true;
    readKey_ = *kept;
    return false;
  }
  return false;
}

void StateFile::sealAgain(const State& state) {
  auto sealed = SealState(key_, StateJSON(CaptureState(state)));
  const std::string* bytes = std::get_if<std::string>(&sealed);
  const std::string& folder = folderOrHere();
  if (!mayWrite_ || !bytes || !ReplaceFileDurably(fs_, folder, path_, *bytes)) {
    mayWrite_ = false;
    return;
  }
  for (const std::string* journal : {&journalPath_, &nextJournalPath_}) {
    if (fs_.Exists(*journal) && !fs_.Remove(*journal)) mayWrite_ = false;
  }
  fs_.SyncFolder(folder);
  readKey_ = key_;
  startAfresh(bytes->size());
}

bool StateFile::SetUnreadableDataAside() {
  if (!unreadable_) return false;
  bool aside = true;
  for (const std::string* path : {&path_, &journalPath_, &nextJournalPath_, &keyPath_}) {
    if (fs_.Exists(*path) && !fs_.Rename(*path, freeName(*path, ".unreadable-"))) aside = false;
  }
  if (!fs_.SyncFolder(folderOrHere()) || !aside) return false;
  unreadable_ = false;
  mayWrite_ = true;
  readKey_ = key_;
  startAfresh(0);
  keepProtectedKey();
  return true;
}

std::optional<StateFile::JournalFile> StateFile::loadJournal(const std::string& path, State& state,
                                                             int64_t* lastNumber) {
  std::string bytes;
  ReadStatus read = fs_.ReadWhole(path, &bytes);
  if (read == ReadStatus::kNotFound) return std::nullopt;
  JournalRead journal;
  if (read == ReadStatus::kOk) {
    journal = ReadJournal(readKey_, bytes, [&](int64_t number, std::string_view json) {
      std::optional<StateChange> change = DecodeStateChange(json);
      if (!change) return false;
      *lastNumber = number;
      ApplyChange(state, std::move(*change));
      return true;
    });
  } else {
    journal.tail = JournalRead::Tail::kDamaged;
  }
  if (journal.tail == JournalRead::Tail::kDamaged) {
    bytes = std::string();
    setAside(path);
    return std::nullopt;
  }
  JournalFile kept{journal.goodBytes, false};
  if (journal.tail == JournalRead::Tail::kUnreadableEnd &&
      !keepAside(path, std::string_view(bytes).substr(journal.goodBytes))) {
    // Cutting would destroy the only copy of what may be an answered change.
    mayWrite_ = false;
    kept.tornEndLeft = true;
    return kept;
  }
  bytes = std::string();
  if (journal.tail != JournalRead::Tail::kClean) {
    // Cut now, or changes added after the end could never be read back;
    // when that fails, the next append tries again first.
    kept.tornEndLeft = !fs_.Truncate(path, journal.goodBytes);
  }
  return kept;
}

bool StateFile::keepAside(const std::string& path, std::string_view bytes) {
  const std::string aside = freeName(path, ".unreadable-");
  if (!fs_.CreateDurably(aside, bytes, 0600)) {
    fs_.Remove(aside);
    return false;
  }
  return fs_.SyncFolder(folderOrHere());
}

std::string StateFile::freeName(const std::string& path, const std::string& infix) {
  const std::string base = path + infix + utcStamp_();
  // Past the highest number taken in that second, not in a gap a removed
  // file left: the names then keep the order they were given in.
  int highest = fs_.Exists(base) ? 1 : 0;
  std::vector<std::string> names;
  if (fs_.ListFolder(folderOrHere(), &names)) {
    const std::string_view baseName = FileNameOf(base);
    for (const std::string& name : names) {
      highest = std::max(highest, NumberAfter(name, baseName).value_or(0));
    }
  }
  std::string name = highest == 0 ? base : base + "-" + std::to_string(highest + 1);
  for (int n = highest + 2; fs_.Exists(name); ++n) name = base + "-" + std::to_string(n);
  return name;
}

void StateFile::setAside(const std::string& path) {
  std::string aside = freeName(path, ".unreadable-");
  if (fs_.Rename(path, aside)) {
    fs_.SyncFolder(folder_.empty() ? "." : folder_);
  } else {
    mayWrite_ = false;
  }
}

bool StateFile::Append(const std::vector<std::string>& changes) {
  if (!mayWrite_) return false;
  if (activeDirty_) {
    // Bytes of a failed append are still at the end: cut them first, or
    // what follows could never be read back.
    if (!cutBack()) return false;
    activeDirty_ = false;
  }
  std::string& bytes = appendBuffer_;
  bytes.clear();
  int64_t number = nextNumber_;
  for (const std::string& change : changes) {
    if (!AppendJournalRecord(bytes, key_, number++, change)) return false;
  }
  bool kept = fs_.AppendDurably(active_, bytes, 0600);
  // A new file's name reaches the disk with its folder's flush.
  if (kept && !activeListed_)
    kept = activeListed_ = fs_.SyncFolder(folder_.empty() ? "." : folder_);
  if (!kept) {
    activeDirty_ = !cutBack();
    return false;
  }
  activeBytes_ += bytes.size();
  journalBytes_ += bytes.size();
  nextNumber_ = number;
  return true;
}

bool StateFile::cutBack() {
  // A journal whose creation failed (no free inode, say) is not there.
  if (activeBytes_ == 0 && !fs_.Exists(active_)) return true;
  return fs_.Truncate(active_, activeBytes_);
}

bool StateFile::WantsSnapshot() const {
  if (!mayWrite_ || journalBytes_ == 0 || journalBytes_ < retryAtBytes_) return false;
  return foldNow_ || journalBytes_ >= std::max(minFoldBytes_, snapshotBytes_ / 2);
}

void StateFile::BeginSnapshot() {
  if (active_ == nextJournalPath_) return;  // an earlier snapshot was not put in place
  active_ = nextJournalPath_;
  activeBytes_ = 0;
  activeListed_ = false;
  activeDirty_ = false;
}

bool StateFile::WriteSnapshot(std::string_view stateJSON) {
  if (!mayWrite_) return false;
  auto sealed = SealState(key_, stateJSON);
  const std::string* bytes = std::get_if<std::string>(&sealed);
  if (!bytes) return false;
  writtenSnapshot_ = TemporaryPath(path_);
  if (!fs_.CreateDurably(writtenSnapshot_, *bytes, 0600)) {
    fs_.Remove(writtenSnapshot_);
    return false;
  }
  writtenSnapshotBytes_ = bytes->size();
  return true;
}

bool StateFile::InstallSnapshot(bool keep) {
  const std::string& tmp = writtenSnapshot_;
  if (!keep || !fs_.Rename(tmp, path_) || !fs_.SyncFolder(folder_.empty() ? "." : folder_)) {
    // The journals keep every change; the next snapshot is tried once they
    // have grown again.
    fs_.Remove(tmp);
    retryAtBytes_ = journalBytes_ + minFoldBytes_;
    return false;
  }
  snapshotBytes_ = writtenSnapshotBytes_;
  foldNow_ = false;
  retryAtBytes_ = 0;
  // The snapshot holds every change of the journal. Those made since are in
  // the next journal, which takes its place; if that fails, both stay, and
  // applying the old changes again on the new snapshot changes nothing.
  bool dropped = activeListed_ ? fs_.Rename(nextJournalPath_, journalPath_)
                               : fs_.Remove(journalPath_) || !fs_.Exists(journalPath_);
  if (!dropped) return true;
  fs_.SyncFolder(folder_.empty() ? "." : folder_);
  journalBytes_ = activeListed_ ? activeBytes_ : 0;
  active_ = journalPath_;
  return true;
}

bool StateFile::Restore(std::string_view currentJSON, std::string_view restoredJSON) {
  auto restoredSealed = SealState(key_, restoredJSON);
  // The data no key opens goes aside first: the restored state replaces it.
  if (unreadable_ &&
      (!std::holds_alternative<std::string>(restoredSealed) || !SetUnreadableDataAside())) {
    return false;
  }
  if (!mayWrite_) return false;
  const std::string* restored = std::get_if<std::string>(&restoredSealed);
  if (!restored) return false;
  const std::string& folder = folderOrHere();
  // Until the restored state is in place, "data.enc" and the journals load
  // to the state before: the copy set aside is then not needed, and a
  // failure leaves no trace of the attempt.
  std::string aside;
  auto fail = [&] {
    if (!aside.empty()) fs_.Remove(aside);
    return false;
  };
  const bool journals = fs_.Exists(journalPath_) || fs_.Exists(nextJournalPath_);
  if (journals || fs_.Exists(path_)) {
    auto currentSealed = SealState(key_, currentJSON);
    const std::string* current = std::get_if<std::string>(&currentSealed);
    if (!current) return false;
    aside = freeName(path_, kBeforeRestoreInfix);
    if (!fs_.CreateDurably(aside, *current, 0600) || !fs_.SyncFolder(folder)) return fail();
    if (journals) {
      // The journals' changes apply to the state before the restore only:
      // they are folded into the snapshot first, so that they can go
      // without taking anything with them. Their removal must be on the
      // disk before the restored snapshot is, or they would come back on
      // top of it.
      if (!ReplaceFileDurably(fs_, folder, path_, *current)) return fail();
      for (const std::string* journal : {&journalPath_, &nextJournalPath_}) {
        if (fs_.Exists(*journal) && !fs_.Remove(*journal)) return fail();
      }
      startAfresh(current->size());
      if (!fs_.SyncFolder(folder)) return fail();
    }
  }
  const std::string tmp = TemporaryPath(path_);
  if (!fs_.CreateDurably(tmp, *restored, 0600) || !fs_.Rename(tmp, path_)) {
    fs_.Remove(tmp);
    return fail();
  }
  // Renamed: the restored state is what loads next on this disk, and what
  // the next change is appended to, even when the folder's flush fails (a
  // power cut would then bring back the state before, which is whole).
  fs_.SyncFolder(folder);
  startAfresh(restored->size());
  keepNewestBeforeRestore();
  return true;
}

void StateFile::keepNewestBeforeRestore() {
  std::vector<std::string> names;
  if (!fs_.ListFolder(folderOrHere(), &names)) return;
  const std::string prefix = std::string(kFileName) + kBeforeRestoreInfix;
  // As freeName writes them: the time, then "-2", "-3"... for names taken.
  std::vector<std::tuple<std::string, int, std::string>> copies;  // time, number, name
  for (const std::string& name : names) {
    if (!name.starts_with(prefix)) continue;
    const std::string_view time = std::string_view(name).substr(prefix.size(), kUtcStampChars);
    if (time.size() != kUtcStampChars || time.find_first_not_of("0123456789TZ") != time.npos) {
      continue;
    }
    const std::optional<int> number = NumberAfter(name, prefix + std::string(time));
    if (!number) continue;
    copies.emplace_back(std::string(time), *number, name);
  }
  if (copies.size() <= kBeforeRestoreKept) return;
  std::sort(copies.begin(), copies.end());
  for (size_t i = 0; i + kBeforeRestoreKept < copies.size(); ++i) {
    fs_.Remove(JoinPath(folder_, std::get<2>(copies[i])));
  }
}

void StateFile::startAfresh(uint64_t snapshotBytes) {
  snapshotBytes_ = snapshotBytes;
  active_ = journalPath_;
  activeBytes_ = 0;
  activeListed_ = false;
  activeDirty_ = false;
  journalBytes_ = 0;
  foldNow_ = false;
  retryAtBytes_ = 0;
}

const std::string& StateFile::folderOrHere() const {
  static const std::string here = ".";
  return folder_.empty() ? here : folder_;
}

}  // namespace quorel
