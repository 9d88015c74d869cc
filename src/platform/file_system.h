// FileSystem: the few file operations the state file needs, behind one
// narrow interface so tests can inject faults (a full disk, a refused
// rename) that cannot be produced for real on a test machine.
//
// Nothing is ever written through a link: a folder the till writes into
// may be shared (a USB stick), and a link planted there must not turn a
// write into one of any file the till can reach. A whole file is only
// ever created new; a journal is only added to or cut when it is a plain
// file. (A link is a symbolic link, or on Windows a reparse point that
// names another path: a symbolic link or a junction.)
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
  // Reads the first `maxBytes` of the plain file `path` (all of it when it
  // is shorter) into `out`. A link, a folder, a pipe or a device is not
  // read (kError): a name planted by someone else cannot make this block.
  virtual ReadStatus ReadStart(const std::string& path, size_t maxBytes, std::string* out) = 0;
  // Creates the new file `path` with permission `mode`, writes `bytes` and
  // flushes them to the disk. Refused when anything is at `path` already,
  // a link included. False on any failure (the file may then exist, partly
  // written).
  virtual bool CreateDurably(const std::string& path, std::string_view bytes, unsigned mode) = 0;
  // Adds `bytes` at the end of the plain file `path` (created with
  // permission `mode` when missing) and flushes them to the disk. False on
  // any failure (part of the bytes may then have been added), and for a link.
  virtual bool AppendDurably(const std::string& path, std::string_view bytes, unsigned mode) = 0;
  // Cuts the plain file `path` to its first `size` bytes and flushes that to
  // the disk; false for a link.
  virtual bool Truncate(const std::string& path, uint64_t size) = 0;
  // Replaces `to` by `from` in one step (a link at `to` is replaced, not
  // followed).
  virtual bool Rename(const std::string& from, const std::string& to) = 0;
  // Flushes a folder's entries (a rename within it) to the disk.
  virtual bool SyncFolder(const std::string& path) = 0;
  virtual bool Remove(const std::string& path) = 0;
  // Whether anything, a link included, is at `path`.
  virtual bool Exists(const std::string& path) = 0;
  // Whether `path` is a link (whatever it leads to, if anything).
  virtual bool IsLink(const std::string& path) = 0;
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

// Whether `path` names a place on its own, whatever the current folder:
// "/..." on Linux; "X:\..." (either separator) or "\\server\share..." on
// Windows. Never when it holds a NUL, which no system call would see past.
bool IsAbsolutePath(std::string_view path);

// `name` inside `folder`, joined with the system's own separator (so a
// folder shown to the owner reads as the system writes it), unless the
// folder already ends with one; `name` alone for no folder.
std::string JoinPath(std::string_view folder, std::string_view name);

}  // namespace quorel
