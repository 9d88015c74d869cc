// Reading the machine's identity on Linux.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fingerprint/machine_identity.h"

namespace quorel {
namespace {

class LinuxIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random seed and the test's name make each test's folder its own, so runs and tests do
    // not share files.
    dir_ = std::filesystem::temp_directory_path() /
           ("quorel-id-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const char* name, const std::string& text) {
    std::string path = (dir_ / name).string();
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before it is read.
    std::ofstream(path) << text;
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(LinuxIdentityTest, MachineIdFirstLineTrimmedWithFallback) {
  // Only the first line counts, with the spaces and newline around it removed.
  std::string main = Write("machine-id", "  0123abcd \nsecond line\n");
  std::string fallback = Write("dbus-id", "fallback-id\n");
  std::string missing = (dir_ / "missing").string();
  EXPECT_EQ(LinuxMachineIdentity(main, fallback).MachineGuid(), "0123abcd");
  EXPECT_EQ(LinuxMachineIdentity(missing, fallback).MachineGuid(), "fallback-id");
  // With both files missing the GUID is the empty string, which the fingerprint formula still
  // accepts.
  EXPECT_EQ(LinuxMachineIdentity(missing, missing).MachineGuid(), "");
}

TEST_F(LinuxIdentityTest, SerialFallsBackWhenTheFolderCannotBeRead) {
  // With no arguments the real machine is read and a serial is expected; the third argument names
  // the folder the serial is read from, and one that does not exist gives no value.
  EXPECT_TRUE(LinuxMachineIdentity().SystemVolumeSerial().has_value());
  EXPECT_FALSE(
      LinuxMachineIdentity("", "", (dir_ / "missing").string()).SystemVolumeSerial().has_value());
  EXPECT_FALSE(LinuxMachineIdentity().ComputerName().empty());
}

}  // namespace
}  // namespace quorel
