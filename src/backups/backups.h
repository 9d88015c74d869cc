// Backups: the automatic backups of the state, and the one made by hand.
//
// A backup is the whole state as the state file holds it (WholeStateJSON),
// sealed under the kept backup password (crypto/backup_file.h), in a file
// named "quorel-repair-<shop>-<UTC YYYYMMDDTHHMMSSZ>.qrbackup".
//
// Once a password is kept, a backup is written at start-up, right after a
// password is set (Request), and after the first change of each day, the
// day being the UTC date of the store's clock. It goes into "Backups" inside
// the data folder and into the extra folder when one is kept, each written
// as the state file is (ReplaceFileDurably: a new file under a random
// temporary name, flush, rename, folder flush; never through a link). Then
// the temporary files interrupted backups left there are removed, and only
// the newest 30 backups are kept: files named as a backup whose header
// reads as one (no other file is ever removed, nor counted). A backup that
// could not be written is shown by Status and tried again after the next
// change, whatever the day; one written clears it.
//
// Sealing derives the key from the password, a noticeable fraction of a
// second, so automatic backups are written by this object's own thread: a
// change never waits for one.
//
// The store is borrowed and must outlive the object, which listens to its
// changes between Start and Stop. Thread-safe: every method may be called
// from any thread; Start and Stop once each.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "crypto/backup_file.h"
#include "platform/file_system.h"
#include "store/store.h"

namespace quorel {

// Backups kept in each folder.
inline constexpr size_t kBackupsKept = 30;

// The file name of a backup of the shop `shopName` made at `utcISO`
// ("YYYY-MM-DDTHH:MM:SSZ"). The shop's name is made safe for a file name:
// letters and digits of any script are kept, every other character becomes
// "-" (never two in a row, none at either end); an empty result is
// "boutique".
std::string BackupFileName(std::string_view shopName, std::string_view utcISO);
// The time ("YYYY-MM-DDTHH:MM:SSZ") in a backup's file name; empty when
// `name` is not a backup's file name.
std::string BackupFileTime(std::string_view name);

// What the page shows of the backups. Never the password.
struct BackupStatus {
  bool passwordSet = false;
  std::string folder;        // the extra folder; empty when none
  std::string lastBackupAt;  // the newest backup written or found; empty: none
  std::string lastError;     // empty, "WRITE_FAILED" or "FOLDER_MISSING"
  std::string lastErrorFolder;
};

// A backup made by hand, to be downloaded.
struct BackupDownload {
  std::string fileName;
  std::string bytes;
};
enum class DownloadRefusal { kNoPassword, kCipherFailure };

class Backups {
 public:
  // `iterations` is kBackupIterations except in tests.
  Backups(Store& store, std::string dataFolder, FileSystem& fs = DefaultFileSystem(),
          uint32_t iterations = kBackupIterations);
  ~Backups();
  Backups(const Backups&) = delete;
  Backups& operator=(const Backups&) = delete;

  // Finds the newest backup already on disk, listens to the store's
  // changes and starts the thread, which writes the start-up backup.
  void Start();
  // Stops listening, lets a backup being written finish, drops one asked
  // for and not begun, and waits for the thread.
  void Stop();

  // Asks for a backup now (once a password is set), whatever the day.
  void Request();
  // Returns once no backup is asked for or being written.
  void WaitIdle();

  // Keeps `password` as the backup password and asks for a backup; refused
  // below kBackupPasswordMinLength characters (code points).
  enum class PasswordChange { kSet, kTooShort, kNotSaved };
  PasswordChange SetPassword(const std::string& password);
  // Keeps `folder` as the extra folder (empty: none) and, when one is set,
  // asks for a backup; refused when it is not the absolute path of an
  // existing folder.
  enum class FolderChange { kSet, kNotFound, kNotSaved };
  FolderChange SetFolder(const std::string& folder);

  BackupStatus Status() const;
  // A backup of the state as it stands, sealed on the caller's thread.
  std::variant<BackupDownload, DownloadRefusal> MakeNow();

  // The folder inside the data folder that always receives the backups.
  const std::string& ownFolder() const { return ownFolder_; }

 private:
  void loop();
  // Writes one backup made at `now` into every folder, and records how
  // that went.
  void writeAll(const std::string& password, const std::string& now);
  // Writes `bytes` as `name` into `folder`; the error code, or empty.
  std::string writeInto(const std::string& folder, const std::string& name,
                        const std::string& bytes, bool own);
  // The backups in `folder`, as (time, file name): the files named as a
  // backup whose header reads as one. The names of backups' temporary
  // files go to `temporaries` when it is not null.
  std::vector<std::pair<std::string, std::string>> backupsIn(const std::string& folder,
                                                             std::vector<std::string>* temporaries);
  // Removes what interrupted backups left in `folder`, then every backup
  // but the newest kBackupsKept.
  void tidy(const std::string& folder);
  // The time of the newest backup in `folder`; empty when none.
  std::string newestOnDisk(const std::string& folder);

  Store& store_;
  const std::string ownFolder_;
  FileSystem& fs_;
  const uint32_t iterations_;

  mutable std::mutex mu_;
  std::condition_variable wake_;
  // Guarded by mu_:
  bool startUp_ = false;    // the start-up backup is due
  bool requested_ = false;  // Request was called
  bool changed_ = false;    // a change was kept since the thread last looked
  bool busy_ = false;       // the thread is deciding or writing
  bool stopping_ = false;
  std::string changeDay_;  // the UTC day of the last change that led to a backup
  BackupStatus status_;    // passwordSet and folder are read from the store
  std::thread thread_;
};

}  // namespace quorel
