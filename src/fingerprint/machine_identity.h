// MachineIdentity: the three facts of the machine that its fingerprint is
// made from, behind one small interface so each platform reads them its own
// way and tests can inject them.
//
// Implementations return empty text, or no serial, for a fact they cannot
// read; they never fail otherwise. LinuxMachineIdentity reads the machine id
// file, the host name and the root file system's id; the Windows one reads
// the registry's "MachineGuid" (64-bit view), the computer name and the serial
// of volume C:. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quorel {

class MachineIdentity {
 public:
  virtual ~MachineIdentity() = default;
  // The installation's unique id (Windows: registry "MachineGuid").
  virtual std::string MachineGuid() const = 0;
  // The computer's name.
  virtual std::string ComputerName() const = 0;
  // The system volume's 32-bit serial number.
  virtual std::optional<uint32_t> SystemVolumeSerial() const = 0;
};

// The identity of the machine this build runs on.
std::unique_ptr<MachineIdentity> SystemMachineIdentity();

class LinuxMachineIdentity : public MachineIdentity {
 public:
  // The files are parameters so tests can point them elsewhere.
  explicit LinuxMachineIdentity(std::string machineIdPath = "/etc/machine-id",
                                std::string fallbackIdPath = "/var/lib/dbus/machine-id",
                                std::string rootPath = "/");
  std::string MachineGuid() const override;
  std::string ComputerName() const override;
  std::optional<uint32_t> SystemVolumeSerial() const override;

 private:
  std::string machineIdPath_, fallbackIdPath_, rootPath_;
};

}  // namespace quorel
