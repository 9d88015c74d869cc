// Loading and saving the sealed state file; see state_file.h.
#include "store/state_file.h"

#include <cstdlib>
#include <ctime>

#include "crypto/state_cipher.h"
#include "store/state_decoder.h"

namespace quorel {
namespace {

constexpr char kFolderName[] = "Quorel Repair";
constexpr char kFileName[] = "data.enc";

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string CompactUtcNow() {
  std::time_t t = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &utc);
  return buf;
}

}  // namespace

std::string dataDir(FileSystem& fs) {
  std::string base = Env("LOCALAPPDATA");
  if (base.empty()) base = Env("XDG_CONFIG_HOME");
  if (base.empty() && !Env("HOME").empty()) base = Join(Env("HOME"), ".config");
  std::string folder = Join(base, kFolderName);
  fs.MakeFolders(folder, 0700);
  return folder;
}

StateFile::StateFile(std::string folder, std::string fingerprint, FileSystem& fs,
                     std::function<std::string()> utcStamp)
    : folder_(std::move(folder)),
      path_(Join(folder_, kFileName)),
      fingerprint_(std::move(fingerprint)),
      fs_(fs),
      utcStamp_(utcStamp ? std::move(utcStamp) : CompactUtcNow) {}

std::optional<State> StateFile::Load() {
  std::string sealed;
  ReadStatus read = fs_.ReadWhole(path_, &sealed);
  if (read == ReadStatus::kNotFound) return std::nullopt;
  if (read == ReadStatus::kOk) {
    auto opened = decrypt(fingerprint_, sealed);
    if (const std::string* plaintext = std::get_if<std::string>(&opened)) {
      if (std::optional<State> state = DecodeState(*plaintext)) return state;
    }
  }
  setAside();
  return std::nullopt;
}

void StateFile::setAside() {
  std::string aside = path_ + ".unreadable-" + utcStamp_();
  for (int n = 2; fs_.Exists(aside); ++n) {
    aside = path_ + ".unreadable-" + utcStamp_() + "-" + std::to_string(n);
  }
  mayWrite_ = fs_.Rename(path_, aside);
  if (mayWrite_) fs_.SyncFolder(folder_);
}

bool StateFile::Save(std::string_view stateJSON) {
  if (!mayWrite_) return false;
  auto sealed = encrypt(fingerprint_, stateJSON);
  const std::string* bytes = std::get_if<std::string>(&sealed);
  if (!bytes) return false;
  const std::string tmp = path_ + ".tmp";
  if (!fs_.WriteDurably(tmp, *bytes, 0600) || !fs_.Rename(tmp, path_)) {
    // Nothing is left behind: the next save starts afresh.
    fs_.Remove(tmp);
    return false;
  }
  // Without the folder's flush the rename may not survive a power cut. The
  // file already holds the new state, which the store now takes back: the
  // next save that succeeds writes over it.
  return fs_.SyncFolder(folder_.empty() ? "." : folder_);
}

}  // namespace quorel
