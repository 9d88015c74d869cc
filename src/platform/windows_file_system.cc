// FileSystem over the Windows file API; see file_system.h.
//
// Paths are UTF-8 and may use "/" or "\" between their parts. The
// permission modes are not applied: a file or folder made here takes the
// access list of the folder it is made in, which under the user's profile
// (LOCALAPPDATA) already admits only that user and the system. A replacing
// rename is written through to the disk (MOVEFILE_WRITE_THROUGH), which is
// what flushing the folder gives on Linux.
//
// Files written into are opened with FILE_FLAG_OPEN_REPARSE_POINT, so a
// reparse point is opened itself rather than followed; a whole file is
// created with CREATE_NEW, which refuses any name already taken, and a file
// added to or cut is first checked not to be a link. Only a reparse point
// that names another path (a symbolic link, a junction) counts as a link:
// others, such as a cloud service's placeholder, hold the file's own data.
#include <algorithm>
#include <cstdint>

#include "platform/file_system.h"
#include "platform/windows_api.h"

namespace quorel {
namespace {

// The largest piece handed to one ReadFile or WriteFile call.
constexpr DWORD kPiece = 1u << 30;

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (ok()) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  // Closes now, reporting whether closing succeeded.
  bool Close() {
    bool closed = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE h_;
};

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Whether the open `file` is a link; also when that cannot be read.
bool IsLinkHandle(HANDLE file) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info)) return true;
  return (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         IsReparseTagNameSurrogate(info.ReparseTag);
}

// Opens the file `path` itself, never what a link there leads to, with
// `access` beside the right to read its attributes; an invalid handle when
// that fails or `path` is a link.
HANDLE OpenNotALink(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  HANDLE file =
      CreateFileW(win::Utf16(path).c_str(), access | FILE_READ_ATTRIBUTES, share, nullptr,
                  disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file != INVALID_HANDLE_VALUE && IsLinkHandle(file)) {
    CloseHandle(file);
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    DWORD piece = static_cast<DWORD>(std::min<size_t>(bytes.size(), kPiece));
    if (!WriteFile(file, bytes.data(), piece, &n, nullptr) || n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

class WindowsFileSystem : public FileSystem {
 public:
  ReadStatus ReadWhole(const std::string& path, std::string* out) override {
    Handle file(CreateFileW(win::Utf16(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok()) {
      DWORD error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadStatus::kNotFound
                                                                            : ReadStatus::kError;
    }
    out->clear();
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
      out->reserve(static_cast<size_t>(size.QuadPart));
    }
    char buf[1 << 16];
    for (;;) {
      DWORD n = 0;
      if (!ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) return ReadStatus::kError;
      if (n == 0) break;
      out->append(buf, n);
    }
    return ReadStatus::kOk;
  }

  ReadStatus ReadStart(const std::string& path, size_t maxBytes, std::string* out) override {
    Handle file(OpenNotALink(
        path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING));
    if (!file.ok()) {
      DWORD error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadStatus::kNotFound
                                                                            : ReadStatus::kError;
    }
    // A named pipe or a device could hold the read.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return ReadStatus::kError;
    out->assign(maxBytes, '\0');
    size_t done = 0;
    while (done < maxBytes) {
      DWORD n = 0;
      DWORD piece = static_cast<DWORD>(std::min<size_t>(maxBytes - done, kPiece));
      if (!ReadFile(file.get(), out->data() + done, piece, &n, nullptr)) return ReadStatus::kError;
      if (n == 0) break;
      done += n;
    }
    out->resize(done);
    return ReadStatus::kOk;
  }

  bool CreateDurably(const std::string& path, std::string_view bytes, unsigned) override {
    // CREATE_NEW fails for any name already taken, a link's included.
    Handle file(CreateFileW(win::Utf16(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.ok()) return false;
    bool ok = WriteAll(file.get(), bytes) && FlushFileBuffers(file.get());
    return file.Close() && ok;
  }

  bool AppendDurably(const std::string& path, std::string_view bytes, unsigned) override {
    // Appending only: every write lands at the file's current end.
    Handle file(OpenNotALink(path, FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ, OPEN_ALWAYS));
    if (!file.ok()) return false;
    bool ok = WriteAll(file.get(), bytes) && FlushFileBuffers(file.get());
    return file.Close() && ok;
  }

  bool Truncate(const std::string& path, uint64_t size) override {
    Handle file(OpenNotALink(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING));
    if (!file.ok()) return false;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    bool ok = SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.get()) &&
              FlushFileBuffers(file.get());
    return file.Close() && ok;
  }

  bool Rename(const std::string& from, const std::string& to) override {
    return MoveFileExW(win::Utf16(from).c_str(), win::Utf16(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }

  // The rename was written through already; the folder only has to exist.
  bool SyncFolder(const std::string& path) override {
    DWORD attributes = GetFileAttributesW(win::Utf16(path.empty() ? "." : path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool Remove(const std::string& path) override {
    return DeleteFileW(win::Utf16(path).c_str()) != 0;
  }

  bool Exists(const std::string& path) override {
    return GetFileAttributesW(win::Utf16(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  bool IsLink(const std::string& path) override {
    // Backup semantics let a folder (a junction's own entry) be opened too.
    Handle entry(CreateFileW(win::Utf16(path).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return entry.ok() && IsLinkHandle(entry.get());
  }

  bool IsFolder(const std::string& path) override {
    DWORD attributes = GetFileAttributesW(win::Utf16(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool ListFolder(const std::string& path, std::vector<std::string>* names) override {
    std::string pattern = path.empty() ? "." : path;
    if (!IsSeparator(pattern.back())) pattern.push_back('\\');
    pattern.push_back('*');
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(win::Utf16(pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    names->clear();
    do {
      std::string name = win::Utf8(found.cFileName);
      if (name != "." && name != "..") names->push_back(std::move(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return true;
  }

  bool MakeFolders(const std::string& path, unsigned) override {
    if (path.empty()) return true;
    // Each prefix that ends before a separator, then the whole path; a
    // drive ("C:") or the root of a share already exists.
    for (size_t end = 1; end <= path.size(); ++end) {
      if (end < path.size() && !IsSeparator(path[end])) continue;
      if (IsSeparator(path[end - 1])) continue;
      std::string part = path.substr(0, end);
      if (part.size() == 2 && part[1] == ':') continue;
      if (!CreateDirectoryW(win::Utf16(part).c_str(), nullptr)) {
        DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) return false;
        // Access denied also comes for a share's root; only an existing
        // folder lets the walk go on.
        DWORD attributes = GetFileAttributesW(win::Utf16(part).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
          return false;
        }
      }
    }
    return true;
  }
};

}  // namespace

FileSystem& DefaultFileSystem() {
  static WindowsFileSystem fs;
  return fs;
}

bool IsAbsolutePath(std::string_view path) {
  if (path.find('\0') != std::string_view::npos || path.size() < 3) return false;
  const char drive = static_cast<char>(path[0] | 0x20);
  // "C:x" is relative to that drive's current folder, "\x" to the current
  // drive: neither names one place.
  const bool onDrive = drive >= 'a' && drive <= 'z' && path[1] == ':' && IsSeparator(path[2]);
  const bool onShare = IsSeparator(path[0]) && IsSeparator(path[1]);
  return onDrive || onShare;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty()) return std::string(name);
  const char last = path.back();
  if (!(last == '/' || last == '\\')) path.push_back('\\');
  return path.append(name);
}

}  // namespace quorel
