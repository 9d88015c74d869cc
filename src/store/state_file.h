// StateFile: keeps the store's state in "data.enc", sealed with the machine's
// key, inside the data folder.
//
// Save writes "data.enc.tmp" (owner-only), flushes it to the disk, renames it
// over "data.enc" and flushes the folder, so the file is always either the
// previous or the new complete state, and an answered change survives a
// power cut. A "data.enc" that exists but cannot be opened or decoded is
// never destroyed: Load renames it aside, bytes unchanged, to
// "data.enc.unreadable-<UTC time>". Save reports whether the state reached
// the disk (written, flushed, renamed, folder flushed); the store takes back
// a change that did not.
//
// Thread-safety: Save is called under the store's lock only; Load once,
// before any other thread exists.
#pragma once

#include <functional>
#include <string>

#include "platform/file_system.h"
#include "store/store.h"

namespace quorel {

// The data folder: $LOCALAPPDATA, else the user configuration folder
// ($XDG_CONFIG_HOME, else ~/.config), else nothing; then "Quorel Repair".
// Created owner-only (0700) when missing; a creation error is ignored.
std::string dataDir(FileSystem& fs = DefaultFileSystem());

class StateFile : public Persistence {
 public:
  // `utcStamp` gives the time written into the name of a file set aside.
  StateFile(std::string folder, std::string fingerprint, FileSystem& fs = DefaultFileSystem(),
            std::function<std::string()> utcStamp = nullptr);

  std::optional<State> Load() override;
  bool Save(std::string_view stateJSON) override;

  const std::string& path() const { return path_; }

 private:
  void setAside();

  const std::string folder_;
  const std::string path_;
  const std::string fingerprint_;
  FileSystem& fs_;
  std::function<std::string()> utcStamp_;
  // False when an unreadable file could not be set aside: writing would then
  // destroy it, so every save of the run is refused.
  bool mayWrite_ = true;
};

}  // namespace quorel
