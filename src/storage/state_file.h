// StateFile: keeps the store's state in the data folder, sealed with the
// machine's key: a snapshot of the whole state in "data.enc" and the changes
// made since in "data.journal" beside it (a write-ahead log).
//
// A change is one sealed record added to the end of the journal and flushed
// to the disk (several at once when the store hands over a batch); nothing
// else is rewritten. A record cut short by a write that never finished was
// never answered: Load drops it and cuts the file back. A last record
// written whole that does not read may have been answered: its bytes, to
// the end of the file, are first kept aside (quarantined) as
// "data.journal.unreadable-<UTC time>", then the file is cut back; when they
// cannot be kept, nothing is cut and every change of the run is refused. A
// damaged record with readable ones after it is not a torn write: the
// journal is then set aside, bytes unchanged, under that same name, after
// taking every record before the damage.
//
// Compaction: a new snapshot is written under a temporary name
// ("data.enc.<random>.tmp", owner-only), flushed, renamed
// over "data.enc" and the folder flushed, so the snapshot is always either
// the previous or the new complete state. Changes made while it is written
// go to "data.journal.next", which then replaces the journal. Since every
// record holds absolute values, a record applied again on a snapshot that
// already holds it changes nothing: at every step of that sequence the files
// on disk load to the latest answered state. A "data.enc" that exists but
// cannot be opened or decoded is never destroyed: Load quarantines it,
// bytes unchanged, to "data.enc.unreadable-<UTC time>", and the journals with
// it (their changes apply to that state only). A file written before the
// journal existed loads unchanged.
//
// The key: derived from the machine's fingerprint. When a protector of the
// user's secrets is given, a copy of the key protected by it is kept in
// "data.key", so that data written under an earlier fingerprint of the same
// user (a renamed PC) still opens: Load then seals the state again under the
// current key, as one new snapshot, and goes on. Data that no key opens is
// left untouched, in place: HoldsUnreadableData is then true and every write
// is refused until SetUnreadableDataAside or Restore puts it aside (as
// "<name>.unreadable-<UTC time>", "data.key" with it), so that putting the
// machine's identity back brings the data back.
//
// A restore (Restore) first keeps the state as it stands, snapshot and
// journal together, aside as "data.enc.before-restore-<UTC time>" (sealed as
// "data.enc" is, so renaming it back brings that state back; never written
// over). When a journal exists, that same state is then folded into
// "data.enc" and the journals removed, and only then is the restored state
// put in place as a new snapshot is. A power cut at any step leaves the
// files loading to the state before the restore or to the restored one.
// Once it is in place, only the newest kBeforeRestoreKept of those copies
// are kept.
//
// Thread-safety: Load once, before any other thread exists; Append,
// BeginSnapshot and InstallSnapshot one at a time (the store's writer turn);
// WriteSnapshot beside them, from the store's snapshot thread.
#pragma once

#include <functional>
#include <string>

#include "crypto/state_cipher.h"
#include "platform/file_system.h"
#include "platform/user_secret.h"
#include "storage/state.h"

namespace quorel {

// The data folder: `localAppData` (the LOCALAPPDATA variable), else the
// user configuration folder (%APPDATA% on Windows; $XDG_CONFIG_HOME, else
// ~/.config on Linux), else nothing; then "Quorel Repair".
// Created owner-only (0700) when missing; a creation error is ignored.
std::string DataFolder(std::string_view localAppData, FileSystem& fs = DefaultFileSystem());

// A name to write `path` under before it is renamed into place:
// "<path>.<16 random hex digits>.tmp", which nobody can take in advance (with
// a link, say). Should the random source fail, the digits are zeros: the
// file is still only ever created new.
std::string TemporaryPath(std::string_view path);
// The file name that `name`, a temporary file's name, was written for: for
// TemporaryPath's names, and for the "<name>.tmp" of earlier versions;
// empty when `name` ends otherwise.
std::string NameBeforeTemporary(std::string_view name);

// Puts `bytes` in place as the file `path` of `folder` the way every whole
// file of the till is written: created new under TemporaryPath(path)
// (owner-only) and flushed, renamed over `path`, the folder flushed.
// Refused when `path` is a link. The temporary file is
// removed when that fails; `path` is then either as it was or, when only
// the folder's flush failed, already the new file.
bool ReplaceFileDurably(FileSystem& fs, const std::string& folder, const std::string& path,
                        std::string_view bytes);

// The copies of the state set aside before a restore that are kept.
inline constexpr size_t kBeforeRestoreKept = 5;

class StateFile : public Persistence {
 public:
  // The journal is folded once it passes `minFoldBytes` or half the
  // snapshot's size, whichever is larger: a fold costs about as much as
  // the snapshot is large, so under a steady stream of changes folding
  // takes a small, fixed share of the work, and start-up never reads more
  // than half again as much as the snapshot.
  static constexpr uint64_t kMinFoldBytes = 1u << 20;

  // `utcStamp` gives the time written into the name of a file set aside.
  StateFile(std::string folder, std::string fingerprint, FileSystem& fs = DefaultFileSystem(),
            std::function<std::string()> utcStamp = nullptr, uint64_t minFoldBytes = kMinFoldBytes,
            UserSecretProtector* protector = nullptr);

  std::optional<State> Load() override;
  bool Append(const std::vector<std::string>& changes) override;
  bool WantsSnapshot() const override;
  void BeginSnapshot() override;
  bool WriteSnapshot(std::string_view stateJSON) override;
  bool InstallSnapshot(bool keep) override;
  bool Restore(std::string_view currentJSON, std::string_view restoredJSON) override;
  bool HoldsUnreadableData() const override { return unreadable_; }
  bool SetUnreadableDataAside() override;

  const std::string& path() const { return path_; }

 private:
  // What is kept of a journal file once read.
  struct JournalFile {
    uint64_t goodBytes;  // its length up to its last whole record
    bool tornEndLeft;    // a torn end could not be cut off
  };
  void setAside(const std::string& path);
  // The key kept protected in "data.key"; none when there is no protector,
  // no such file, or it does not open for this user.
  std::optional<DataKey> protectedKey();
  // Keeps the current key protected in "data.key" when it is not already.
  void keepProtectedKey();
  // The plaintext of the sealed snapshot `sealed` under the current key or,
  // failing that, the protected one; readKey_ is the one that opened it.
  std::optional<std::string> openSnapshot(std::string_view sealed);
  // With no snapshot: true when the first journal that holds bytes opens
  // under no key; readKey_ becomes the one that opens it.
  bool journalOpensUnderNoKey();
  // Writes `state`, read under another key, as a new snapshot under the
  // current key and removes the journals; writing is refused when that
  // fails, since records of two keys cannot share a journal.
  void sealAgain(const State& state);
  // Writes `bytes`, the unreadable end of the journal `path`, beside it as
  // a file set aside; true once that is on the disk.
  bool keepAside(const std::string& path, std::string_view bytes);
  // `path` followed by `infix` and the time, with a number added when a
  // file of that name exists.
  std::string freeName(const std::string& path, const std::string& infix);
  const std::string& folderOrHere() const;
  // Removes all but the newest kBeforeRestoreKept copies set aside before
  // a restore.
  void keepNewestBeforeRestore();
  // The journals are gone and the snapshot in place is `snapshotBytes`
  // long: the next change starts a new journal.
  void startAfresh(uint64_t snapshotBytes);
  // Cuts the active journal back to its last whole record; true also when
  // there is no such file and nothing was kept in it.
  bool cutBack();
  // Applies the records of one journal file to `state`; none when there is
  // no such file or it was damaged (and set aside).
  std::optional<JournalFile> loadJournal(const std::string& path, State& state,
                                         int64_t* lastNumber);

  const std::string folder_;
  const std::string path_;
  const std::string journalPath_;
  const std::string nextJournalPath_;
  const std::string keyPath_;
  const DataKey key_;
  DataKey readKey_;  // the key the files on disk are sealed under
  UserSecretProtector* const protector_;
  bool unreadable_ = false;  // see HoldsUnreadableData
  FileSystem& fs_;
  std::function<std::string()> utcStamp_;
  const uint64_t minFoldBytes_;
  // False when an unreadable file could not be set aside: writing would then
  // destroy it, so every change of the run is refused.
  bool mayWrite_ = true;

  // Used by the writer turn only:
  std::string active_;         // the journal file changes are appended to
  uint64_t activeBytes_ = 0;   // its length up to its last whole record
  bool activeListed_ = false;  // its folder entry is known to be on disk
  bool activeDirty_ = false;   // a failed append could not be cut back
  int64_t nextNumber_ = 1;
  uint64_t journalBytes_ = 0;          // in both journal files
  uint64_t snapshotBytes_ = 0;         // of the snapshot in place
  bool foldNow_ = false;               // changes were found at start-up
  uint64_t retryAtBytes_ = 0;          // after a failed snapshot: the journal size to try again at
  std::string writtenSnapshot_;        // the path of the one written, not yet in place
  uint64_t writtenSnapshotBytes_ = 0;  // and its size
  std::string appendBuffer_;           // reused by Append
};

}  // namespace quorel
