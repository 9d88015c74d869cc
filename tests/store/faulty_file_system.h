// FaultyFileSystem: the machine's real file system with faults that a test
// switches on: a write refused outright (a full or read-only disk), a write
// that reaches the file but whose flush to the disk fails, a write that
// stops half-way, a refused rename, a failed flush of the folder.
//
// The switches may be flipped from any thread, also while a server's
// threads save through the file system.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace quorel {

class FaultyFileSystem : public FileSystem {
 public:
  std::atomic<bool> failWrites = false;           // nothing written, false
  std::atomic<bool> failFileSyncs = false;        // every byte written, then the flush fails
  std::atomic<bool> writePartlyThenFail = false;  // half the bytes written, false
  std::atomic<bool> failRenames = false;
  std::atomic<bool> failFolderSyncs = false;

  // Every fault off.
  void Heal() {
    failWrites = failFileSyncs = writePartlyThenFail = failRenames = failFolderSyncs = false;
  }

  ReadStatus ReadWhole(const std::string& p, std::string* out) override {
    return real_.ReadWhole(p, out);
  }
  bool WriteDurably(const std::string& p, std::string_view bytes, unsigned mode) override {
    if (failWrites) return false;
    if (writePartlyThenFail) {
      real_.WriteDurably(p, bytes.substr(0, bytes.size() / 2), mode);
      return false;
    }
    if (failFileSyncs) {
      real_.WriteDurably(p, bytes, mode);
      return false;
    }
    return real_.WriteDurably(p, bytes, mode);
  }
  bool Rename(const std::string& from, const std::string& to) override {
    return !failRenames && real_.Rename(from, to);
  }
  bool SyncFolder(const std::string& p) override { return real_.SyncFolder(p) && !failFolderSyncs; }
  bool Remove(const std::string& p) override { return real_.Remove(p); }
  bool Exists(const std::string& p) override { return real_.Exists(p); }
  bool MakeFolders(const std::string& p, unsigned mode) override {
    return real_.MakeFolders(p, mode);
  }

 private:
  FileSystem& real_ = DefaultFileSystem();
};

}  // namespace quorel
