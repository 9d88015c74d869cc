// The Linux file system's refusals: no write, append or cut ever goes
// through a link, and a whole file is only ever created new; and which
// paths are absolute.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/file_system.h"

namespace quorel {
namespace {

namespace fs = std::filesystem;

class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quorel-posixfs-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  std::string ReadBytes(const char* name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
  FileSystem& disk_ = DefaultFileSystem();
};

TEST_F(PosixFileSystemTest, NothingIsWrittenThroughALinkNorOverAnExistingFile) {
  std::ofstream(dir_ / "victim") << "precious";
  fs::create_symlink(dir_ / "victim", dir_ / "link");
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  const struct {
    const char* name;
    std::function<bool()> write;
  } writes[] = {
      {"create at a link", [&] { return disk_.CreateDurably(Path("link"), "x", 0600); }},
      {"create at a link to nowhere",
       [&] { return disk_.CreateDurably(Path("dangling"), "x", 0600); }},
      {"create over a file", [&] { return disk_.CreateDurably(Path("victim"), "x", 0600); }},
      {"append through a link", [&] { return disk_.AppendDurably(Path("link"), "x", 0600); }},
      {"append through a link to nowhere",
       [&] { return disk_.AppendDurably(Path("dangling"), "x", 0600); }},
      {"cut through a link", [&] { return disk_.Truncate(Path("link"), 0); }},
  };
  for (const auto& w : writes) {
    EXPECT_FALSE(w.write()) << w.name;
    EXPECT_EQ(ReadBytes("victim"), "precious") << w.name;
    EXPECT_FALSE(fs::exists(dir_ / "nowhere")) << w.name;
    EXPECT_TRUE(fs::is_symlink(dir_ / "link")) << w.name;
  }
  EXPECT_TRUE(disk_.IsLink(Path("link")));
  EXPECT_TRUE(disk_.IsLink(Path("dangling")));
  EXPECT_FALSE(disk_.IsLink(Path("victim")));
  EXPECT_FALSE(disk_.IsLink(Path("missing")));
  // The plain file itself is added to and cut as before.
  EXPECT_TRUE(disk_.AppendDurably(Path("victim"), "!", 0600));
  EXPECT_TRUE(disk_.Truncate(Path("victim"), 4));
  EXPECT_EQ(ReadBytes("victim"), "prec");
}

// Reading a file's start never blocks nor goes through a link, whatever
// was planted under the name.
TEST_F(PosixFileSystemTest, OnlyAPlainFilesStartIsRead) {
  std::ofstream(dir_ / "file") << "QRBACKUP and more";
  fs::create_symlink(dir_ / "file", dir_ / "link");
  fs::create_directories(dir_ / "folder");
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  const struct {
    const char* name;
    size_t bytes;
    ReadStatus status;
    std::string read;
  } cases[] = {
      {"file", 8, ReadStatus::kOk, "QRBACKUP"},
      {"file", 100, ReadStatus::kOk, "QRBACKUP and more"},
      {"missing", 8, ReadStatus::kNotFound, ""},
      {"link", 8, ReadStatus::kError, ""},
      {"folder", 8, ReadStatus::kError, ""},
      {"pipe", 8, ReadStatus::kError, ""},
  };
  for (const auto& c : cases) {
    std::string read = "before";
    EXPECT_EQ(disk_.ReadStart(Path(c.name), c.bytes, &read), c.status) << c.name;
    if (c.status == ReadStatus::kOk) {
      EXPECT_EQ(read, c.read) << c.name;
    }
  }
}

TEST(PosixPathTest, OnlyAPathFromTheRootWithoutANulIsAbsolute) {
  const struct {
    std::string path;
    bool absolute;
  } cases[] = {
      {"/", true},
      {"/media/usb", true},
      {"/media/../tmp", true},
      {"", false},
      {".", false},
      {"..", false},
      {"relfolder", false},
      {"./usb", false},
      {"~/usb", false},
      {std::string("/tmp\0/x", 7), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << c.path;
}

}  // namespace
}  // namespace quorel
