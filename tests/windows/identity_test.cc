// Reading the machine's identity through the Windows calls. The values the
// system should report come from the test's starter (run_suite.sh), which
// reads them from the Wine prefix and sets the volume's serial itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "crypto/primitives.h"
#include "fingerprint/fingerprint.h"
#include "platform/text.h"

namespace quorel {
namespace {

std::string Expected(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

TEST(WindowsIdentityTest, RegistryNameAndSerialAsTheSystemHasThem) {
  const std::string guid = Expected("QUOREL_EXPECT_GUID");
  const std::string name = Expected("QUOREL_EXPECT_NAME");
  ASSERT_TRUE(std::regex_match(guid, std::regex("[0-9a-f-]{36}"))) << guid;
  ASSERT_FALSE(name.empty());
  std::unique_ptr<MachineIdentity> identity = SystemMachineIdentity();
  EXPECT_EQ(identity->MachineGuid(), guid);
  EXPECT_EQ(identity->ComputerName(), name);
  // The starter wrote the serial 0x1234abcd for drive C:.
  ASSERT_TRUE(identity->SystemVolumeSerial().has_value());
  EXPECT_EQ(*identity->SystemVolumeSerial(), 0x1234abcdu);
  EXPECT_EQ(SystemVolumeSerialText(identity->SystemVolumeSerial()), "cdab3412");
}

TEST(WindowsIdentityTest, FingerprintIsTheDigestOfTheThreeValues) {
  std::string material = "quorel-repair|" + Expected("QUOREL_EXPECT_GUID") + "|" +
                         Expected("QUOREL_EXPECT_NAME") + "|cdab3412";
  const std::string hex = Hex(Sha256(material));
  EXPECT_EQ(MachineFingerprint(), hex);
  EXPECT_EQ(Expected("QUOREL_EXPECT_FINGERPRINT"), hex);
}

}  // namespace
}  // namespace quorel
