// Reading the machine's identity on Linux; see machine_identity.h.
#include <sys/statvfs.h>
#include <unistd.h>

#include <fstream>

#include "fingerprint/machine_identity.h"
#include "platform/text.h"

namespace quorel {
namespace {

// The first line of a file with surrounding white space removed; empty when
// the file cannot be read.
std::optional<std::string> FirstLine(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  return std::string(TrimSpaces(line));
}

}  // namespace

std::unique_ptr<MachineIdentity> SystemMachineIdentity() {
  return std::make_unique<LinuxMachineIdentity>();
}

LinuxMachineIdentity::LinuxMachineIdentity(std::string machineIdPath, std::string fallbackIdPath,
                                           std::string rootPath)
    : machineIdPath_(std::move(machineIdPath)),
      fallbackIdPath_(std::move(fallbackIdPath)),
      rootPath_(std::move(rootPath)) {}

std::string LinuxMachineIdentity::MachineGuid() const {
  if (std::optional<std::string> id = FirstLine(machineIdPath_)) return *id;
  return FirstLine(fallbackIdPath_).value_or("");
}

std::string LinuxMachineIdentity::ComputerName() const {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::optional<uint32_t> LinuxMachineIdentity::SystemVolumeSerial() const {
  struct statvfs fs;
  if (statvfs(rootPath_.c_str(), &fs) != 0) return std::nullopt;
  return static_cast<uint32_t>(fs.f_fsid & 0xffffffffu);
}

}  // namespace quorel
