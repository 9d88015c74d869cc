// The machine fingerprint's formula, its fallbacks, and the Linux readers.
#include "fingerprint/fingerprint.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

namespace quorel {
namespace {

class FixedIdentity : public MachineIdentity {
 public:
  FixedIdentity(std::string guid, std::string name, std::optional<uint32_t> serial)
      : guid_(std::move(guid)), name_(std::move(name)), serial_(serial) {}
  std::string MachineGuid() const override { return guid_; }
  std::string ComputerName() const override { return name_; }
  std::optional<uint32_t> SystemVolumeSerial() const override { return serial_; }

 private:
  std::string guid_, name_;
  std::optional<uint32_t> serial_;
};

TEST(FingerprintTest, SerialTextIsLeastSignificantByteFirst) {
  const std::pair<std::optional<uint32_t>, const char*> cases[] = {
      {0x1234ABCD, "cdab3412"}, {0x0000000F, "0f000000"},   {0xFFFFFFFF, "ffffffff"},
      {0, "00000000"},          {std::nullopt, "00000000"},
  };
  for (const auto& [serial, want] : cases) EXPECT_EQ(systemVolumeSerialText(serial), want);
}

TEST(FingerprintTest, DigestOfTheJoinedText) {
  // Digests computed with sha256sum over the texts in the comments.
  struct Case {
    const char* name;
    FixedIdentity identity;
    const char* want;
  };
  const Case cases[] = {
      // "quorel-repair|guid-1|host|cdab3412"
      {"all inputs", FixedIdentity("guid-1", "host", 0x1234ABCD),
       "c96ad88523e0e2a4d8c5f5ac92ba3ab98cec60ad2d39562befe2542cdb49c064"},
      // "quorel-repair|||00000000"
      {"nothing readable", FixedIdentity("", "", std::nullopt),
       "a51e41406a5ef15ca1db2a63160bfabd0053440d10bd380a536c7aea8eeb649b"},
  };
  for (const Case& c : cases) EXPECT_EQ(MachineFingerprint(c.identity), c.want) << c.name;
}

TEST(FingerprintTest, ThisMachineGivesSixtyFourHexDigitsEveryTime) {
  std::string fp = MachineFingerprint();
  EXPECT_TRUE(std::regex_match(fp, std::regex("[0-9a-f]{64}"))) << fp;
  EXPECT_EQ(MachineFingerprint(), fp);
  SetFingerprint(fp);
  EXPECT_EQ(CurrentFingerprint(), fp);
}

class LinuxIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("quorel-id-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const char* name, const std::string& text) {
    std::string path = (dir_ / name).string();
    std::ofstream(path) << text;
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(LinuxIdentityTest, MachineIdFirstLineTrimmedWithFallback) {
  std::string main = Write("machine-id", "  0123abcd \nsecond line\n");
  std::string fallback = Write("dbus-id", "fallback-id\n");
  std::string missing = (dir_ / "missing").string();
  EXPECT_EQ(LinuxMachineIdentity(main, fallback).MachineGuid(), "0123abcd");
  EXPECT_EQ(LinuxMachineIdentity(missing, fallback).MachineGuid(), "fallback-id");
  EXPECT_EQ(LinuxMachineIdentity(missing, missing).MachineGuid(), "");
}

TEST_F(LinuxIdentityTest, SerialFallsBackWhenTheFolderCannotBeRead) {
  EXPECT_TRUE(LinuxMachineIdentity().SystemVolumeSerial().has_value());
  EXPECT_FALSE(
      LinuxMachineIdentity("", "", (dir_ / "missing").string()).SystemVolumeSerial().has_value());
  EXPECT_FALSE(LinuxMachineIdentity().ComputerName().empty());
}

}  // namespace
}  // namespace quorel
