// The machine fingerprint: 64 lower-case hex digits, the SHA-256 of
// "quorel-repair|" + machine GUID + "|" + computer name + "|" + serial text.
//
// It keys the state file and identifies the device to the cloud service;
// start-up works it out once and hands the text to both. Thread-safe: no
// shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fingerprint/machine_identity.h"

namespace quorel {

// The serial's four bytes, least significant first, two lower-case hex
// digits each; "00000000" when there is none.
std::string SystemVolumeSerialText(std::optional<uint32_t> serial);

std::string MachineFingerprint(const MachineIdentity& identity);
// With this platform's identity.
std::string MachineFingerprint();

}  // namespace quorel
