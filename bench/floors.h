// The physical floors the till is measured against, in the same run:
//
// AppendFloor: what one durable change cannot go below, appending a record
// of the change's size to a file in the data folder with write + fdatasync.
// LoadFloor: what start-up cannot go below, reading the state file,
// opening its seal and reading its JSON once (nlohmann's SAX parser into a
// handler that keeps nothing).
//
// Each floor allocates its buffers once and reuses them on every run, so a
// run measures the disk, the cipher and the parser, not the allocator. Each
// object owns its file or buffers. Not thread-safe.
#pragma once

#include <string>
#include <vector>

namespace quorel::bench {

class AppendFloor {
 public:
  // Appends to `path` (created, and removed by the destructor) records of
  // `recordBytes` bytes.
  AppendFloor(std::string path, size_t recordBytes);
  ~AppendFloor();
  AppendFloor(const AppendFloor&) = delete;
  AppendFloor& operator=(const AppendFloor&) = delete;

  // One durable append; its time in milliseconds.
  double Run();

 private:
  const std::string path_;
  const std::string record_;
  int fd_ = -1;
};

class LoadFloor {
 public:
  LoadFloor(std::string path, std::string fingerprint);

  // One read + open + parse; its time in milliseconds. Throws
  // std::runtime_error when the file cannot be read or opened.
  double Run();
  // The state's JSON size, known after a run.
  size_t jsonBytes() const { return jsonBytes_; }

 private:
  const std::string path_;
  const std::string fingerprint_;
  std::vector<char> sealed_;
  std::vector<unsigned char> plain_;
  size_t jsonBytes_ = 0;
};

}  // namespace quorel::bench
