// The machine fingerprint's formula and its fallbacks, on every platform.
#include "fingerprint/fingerprint.h"

#include <gtest/gtest.h>

#include <regex>

namespace quorel {
namespace {

// Returns the values it was given, so the formula can be checked without reading a real machine.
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
  // Eight hex digits, lowest byte first: 0x1234ABCD gives cd ab 34 12. A missing serial reads as
  // 0.
  for (const auto& [serial, want] : cases) EXPECT_EQ(SystemVolumeSerialText(serial), want);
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
  // Even with nothing readable, the result is a full digest rather than an error.
  for (const Case& c : cases) EXPECT_EQ(MachineFingerprint(c.identity), c.want) << c.name;
}

TEST(FingerprintTest, ThisMachineGivesSixtyFourHexDigitsEveryTime) {
  std::string fp = MachineFingerprint();
  EXPECT_TRUE(std::regex_match(fp, std::regex("[0-9a-f]{64}"))) << fp;
  // A second call on the same machine must give the same fingerprint.
  EXPECT_EQ(MachineFingerprint(), fp);
}

}  // namespace
}  // namespace quorel
