// FileSystem over POSIX calls; see file_system.h.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"

namespace quorel {
namespace {

// Loops because write may take only part of the bytes; an interrupted call is retried, and a zero
// or failed write ends the loop with false.
bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

class PosixFileSystem : public FileSystem {
 public:
  ReadStatus ReadWhole(const std::string& path, std::string* out) override {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadStatus::kNotFound : ReadStatus::kError;
    out->clear();
    struct stat st;
    // The size only reserves room; the loop reads until read returns 0, so a file that grows
    // meanwhile is still read to its end.
    if (fstat(fd, &st) == 0 && st.st_size > 0) out->reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        close(fd);
        return ReadStatus::kError;
      }
      if (n == 0) break;
      out->append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return ReadStatus::kOk;
  }

  ReadStatus ReadStart(const std::string& path, size_t maxBytes, std::string* out) override {
    // Opening a pipe without O_NONBLOCK would wait for a writer.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadStatus::kNotFound : ReadStatus::kError;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // The buffer is sized to maxBytes up front and cut to the bytes actually read at the end; for
    // anything not a plain file it stays empty and the status is kError.
    out->assign(ok ? maxBytes : 0, '\0');
    size_t done = 0;
    // Stops at maxBytes or at the end of the file (read returns 0); a failed read turns the status
    // into kError but `out` keeps the bytes read before it.
    while (ok && done < maxBytes) {
      ssize_t n = read(fd, out->data() + done, maxBytes - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n >= 0;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
    out->resize(done);
    return ok ? ReadStatus::kOk : ReadStatus::kError;
  }

  bool CreateDurably(const std::string& path, std::string_view bytes, unsigned mode) override {
    // O_EXCL also refuses a link at `path`, even one leading nowhere.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    // The process's umask may have taken bits off `mode`.
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
    return close(fd) == 0 && ok;
  }

  bool AppendDurably(const std::string& path, std::string_view bytes, unsigned mode) override {
    // O_APPEND puts each write at the file's current end; O_NOFOLLOW makes open fail on a link at
    // `path`, so the bytes never land in the file the link names.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    // The data flush also carries the file's new length.
    bool ok = WriteAll(fd, bytes) && fdatasync(fd) == 0;
    return close(fd) == 0 && ok;
  }

  bool Truncate(const std::string& path, uint64_t size) override {
    int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0 && fsync(fd) == 0;
    return close(fd) == 0 && ok;
  }

  bool Rename(const std::string& from, const std::string& to) override {
    return rename(from.c_str(), to.c_str()) == 0;
  }

  bool SyncFolder(const std::string& path) override {
    // An empty path stands for the current folder, here and in ListFolder.
    int fd = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
  }

  bool Remove(const std::string& path) override { return unlink(path.c_str()) == 0; }

  bool Exists(const std::string& path) override {
    struct stat st;
    // lstat does not follow links, so a link counts as existing even when what it names is gone.
    return lstat(path.c_str(), &st) == 0;
  }

  bool IsLink(const std::string& path) override {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }

  bool IsFolder(const std::string& path) override {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool ListFolder(const std::string& path, std::vector<std::string>* names) override {
    DIR* dir = opendir(path.empty() ? "." : path.c_str());
    if (!dir) return false;
    names->clear();
    while (const dirent* entry = readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name != "." && name != "..") names->emplace_back(name);
    }
    closedir(dir);
    return true;
  }

  bool MakeFolders(const std::string& path, unsigned mode) override {
    if (path.empty()) return true;
    // Creates each prefix ending before a slash, then the whole path: "a/b/c" makes "a", "a/b",
    // "a/b/c". The search starts at 1 so a leading "/" is not tried as an empty name; a part that
    // exists already (EEXIST) is passed over.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
      std::string part = path.substr(0, slash);
      if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
      if (slash == std::string::npos) return true;
    }
  }
};

}  // namespace

FileSystem& DefaultFileSystem() {
  // One instance for the whole process, built on first use; a function-local static is initialized
  // once even when threads race to it.
  static PosixFileSystem fs;
  return fs;
}

bool IsAbsolutePath(std::string_view path) {
  return path.starts_with('/') && path.find('\0') == std::string_view::npos;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty()) return std::string(name);
  const char last = path.back();
  // A separator is added only when the folder lacks one: ("/srv", "a") and ("/srv/", "a") both
  // give "/srv/a".
  if (!(last == '/')) path.push_back('/');
  return path.append(name);
}

}  // namespace quorel
