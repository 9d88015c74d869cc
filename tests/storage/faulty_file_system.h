// FaultyFileSystem: the machine's real file system with faults that a test
// switches on: a write refused outright (a full or read-only disk), a write
// that reaches the file but whose flush to the disk fails, a write that
// stops half-way, a refused rename, a failed flush of the folder; and a
// disk so slow that writes wait until the test lets them go.
//
// The switches may be flipped from any thread, also while a server's
// threads save through the file system.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/file_system.h"

namespace quorel {

class FaultyFileSystem : public FileSystem {
 public:
  std::atomic<bool> failWrites = false;           // nothing written, false
  std::atomic<bool> failFileSyncs = false;        // every byte written, then the flush fails
  std::atomic<bool> writePartlyThenFail = false;  // half the bytes written, false
  std::atomic<bool> failRenames = false;
  std::atomic<bool> failFolderSyncs = false;
  std::atomic<bool> failTruncates = false;
  std::atomic<bool> holdWrites = false;  // writes wait while it is on
  // The number of the changing operation (writes, appends, cuts, renames,
  // removals, folder flushes; counted from 0) at which the power is cut;
  // negative: never.
  std::atomic<int> cutPowerAt = -1;

  // Every fault off.
  void Heal() {
    failWrites = failFileSyncs = writePartlyThenFail = failRenames = failFolderSyncs =
        failTruncates = false;
  }
  // Power back on, and no cut planned.
  void RestorePower() {
    cutPowerAt = -1;
    powerCut_ = false;
  }
  // Changing operations so far.
  int operations() const { return operations_; }
  // Writes waiting for `holdWrites` to go off.
  int writesHeld() const { return held_; }
  bool powerCut() const { return powerCut_; }

  ReadStatus ReadWhole(const std::string& p, std::string* out) override {
    return real_.ReadWhole(p, out);
  }
  ReadStatus ReadStart(const std::string& p, size_t maxBytes, std::string* out) override {
    return real_.ReadStart(p, maxBytes, out);
  }
  bool CreateDurably(const std::string& p, std::string_view bytes, unsigned mode) override {
    return Write(&FileSystem::CreateDurably, p, bytes, mode);
  }
  bool AppendDurably(const std::string& p, std::string_view bytes, unsigned mode) override {
    return Write(&FileSystem::AppendDurably, p, bytes, mode);
  }
  bool Truncate(const std::string& p, uint64_t size) override {
    if (PowerGone([] {})) return false;
    return !failTruncates && real_.Truncate(p, size);
  }
  bool Rename(const std::string& from, const std::string& to) override {
    if (PowerGone([] {})) return false;
    return !failRenames && real_.Rename(from, to);
  }
  bool SyncFolder(const std::string& p) override {
    if (PowerGone([] {})) return false;
    return real_.SyncFolder(p) && !failFolderSyncs;
  }
  bool Remove(const std::string& p) override {
    if (PowerGone([] {})) return false;
    return real_.Remove(p);
  }
  bool Exists(const std::string& p) override { return real_.Exists(p); }
  bool IsLink(const std::string& p) override { return real_.IsLink(p); }
  bool MakeFolders(const std::string& p, unsigned mode) override {
    return real_.MakeFolders(p, mode);
  }
  bool IsFolder(const std::string& p) override { return real_.IsFolder(p); }
  bool ListFolder(const std::string& p, std::vector<std::string>* names) override {
    return real_.ListFolder(p, names);
  }

 private:
  using WriteOp = bool (FileSystem::*)(const std::string&, std::string_view, unsigned);
  // A write or an append through the real file system, with the faults
  // switched on applied to it.
  bool Write(WriteOp op, const std::string& p, std::string_view bytes, unsigned mode) {
    if (holdWrites) {
      ++held_;
      while (holdWrites) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      --held_;
    }
    const std::string_view half = bytes.substr(0, bytes.size() / 2);
    if (PowerGone([&] { (real_.*op)(p, half, mode); })) return false;
    if (failWrites) return false;
    if (writePartlyThenFail) {
      (real_.*op)(p, half, mode);
      return false;
    }
    if (failFileSyncs) {
      (real_.*op)(p, bytes, mode);
      return false;
    }
    return (real_.*op)(p, bytes, mode);
  }

  // Counts one changing operation; true when the power is (now) gone, after
  // running `half` for the operation the cut falls on.
  template <typename Half>
  bool PowerGone(Half half) {
    if (powerCut_) return true;
    if (operations_++ != cutPowerAt) return false;
    half();
    powerCut_ = true;
    return true;
  }

  FileSystem& real_ = DefaultFileSystem();
  std::atomic<int> operations_ = 0;
  std::atomic<bool> powerCut_ = false;
  std::atomic<int> held_ = 0;
};

}  // namespace quorel
