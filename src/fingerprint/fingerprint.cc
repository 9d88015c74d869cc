// Computing and keeping the machine fingerprint; see fingerprint.h.
#include "fingerprint/fingerprint.h"

#include <array>

#include "crypto/primitives.h"
#include "platform/text.h"

namespace quorel {
// Serial 0x12345678 gives bytes 78 56 34 12 and the text "78563412"; a missing serial is read as
// 0, so it reads the same as a serial of 0.
std::string SystemVolumeSerialText(std::optional<uint32_t> serial) {
  uint32_t value = serial.value_or(0);
  std::array<unsigned char, 4> bytes;  // least significant first
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (value >> (8 * i)) & 0xff;
  return Hex(bytes);
}

std::string MachineFingerprint(const MachineIdentity& identity) {
  // Facts that cannot be read are empty text, yet the separators stay, so the material keeps its
  // shape.
  std::string material = "quorel-repair|" + identity.MachineGuid() + "|" + identity.ComputerName() +
                         "|" + SystemVolumeSerialText(identity.SystemVolumeSerial());
  return Hex(Sha256(material));
}

std::string MachineFingerprint() { return MachineFingerprint(*SystemMachineIdentity()); }

}  // namespace quorel
