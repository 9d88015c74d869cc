// Computing and keeping the machine fingerprint; see fingerprint.h.
#include "fingerprint/fingerprint.h"

#include "crypto/primitives.h"

namespace quorel {
namespace {

constexpr char kHex[] = "0123456789abcdef";

std::string& FingerprintSlot() {
  static std::string fingerprint;
  return fingerprint;
}

}  // namespace

std::string systemVolumeSerialText(std::optional<uint32_t> serial) {
  uint32_t value = serial.value_or(0);
  std::string text;
  for (int byte = 0; byte < 4; ++byte) {
    unsigned b = (value >> (8 * byte)) & 0xff;
    text.push_back(kHex[b >> 4]);
    text.push_back(kHex[b & 0xf]);
  }
  return text;
}

std::string MachineFingerprint(const MachineIdentity& identity) {
  std::string material = "quorel-repair|" + identity.MachineGuid() + "|" + identity.ComputerName() +
                         "|" + systemVolumeSerialText(identity.SystemVolumeSerial());
  std::string hex;
  for (unsigned char b : Sha256(material)) {
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 0xf]);
  }
  return hex;
}

std::string MachineFingerprint() { return MachineFingerprint(*SystemMachineIdentity()); }

void SetFingerprint(const std::string& fingerprint) { FingerprintSlot() = fingerprint; }

const std::string& CurrentFingerprint() { return FingerprintSlot(); }

}  // namespace quorel
