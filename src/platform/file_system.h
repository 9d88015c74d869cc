// FileSystem: the few file operations the state file needs, behind one
// narrow interface so tests can inject faults (a full disk, a refused
// rename) that cannot be produced for real on a test machine.
//
// Paths are plain strings. Implementations are thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorel {

enum class ReadStatus { kOk, kNotFound, kError };

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Reads the whole file into `out`.
  virtual ReadStatus ReadWhole(const std::string& path, std::string* out) = 0;
  // Creates or truncates `path` with permission `mode`, writes `bytes` and
  // flushes them to the disk. False on any failure (the file may then be
  // partly written).
  virtual bool WriteDurably(const std::string& path, std::string_view bytes, unsigned mode) = 0;
  // Adds `bytes` at the end of `path` (created with permission `mode` when
  // missing) and flushes them to the disk. False on any failure (part of
  // the bytes may then have been added).
  virtual bool AppendDurably(const std::string& path, std::string_view bytes, unsigned mode) = 0;
  // Cuts `path` to its first `size` bytes and flushes that to the disk.
  virtual bool Truncate(const std::string& path, uint64_t size) = 0;
  // Replaces `to` by `from` in one step.
  virtual bool Rename(const std::string& from, const std::string& to) = 0;
  // Flushes a folder's entries (a rename within it) to the disk.
  virtual bool SyncFolder(const std::string& path) = 0;
  virtual bool Remove(const std::string& path) = 0;
  virtual bool Exists(const std::string& path) = 0;
  // Creates the folder and any missing parents with permission `mode`.
  virtual bool MakeFolders(const std::string& path, unsigned mode) = 0;
  // Whether `path` names an existing folder.
  virtual bool IsFolder(const std::string& path) = 0;
  // The names of the entries of the folder `path` (not "." and ".."), in no
  // particular order; false when it cannot be read.
  virtual bool ListFolder(const std::string& path, std::vector<std::string>* names) = 0;
};

// The real file system of this machine (POSIX calls on Linux, the Windows
// file API on Windows).
FileSystem& DefaultFileSystem();

// `name` inside `folder`, joined with the system's own separator (so a
// folder shown to the owner reads as the system writes it), unless the
// folder already ends with one; `name` alone for no folder.
std::string JoinPath(std::string_view folder, std::string_view name);

}  // namespace quorel
