// Reading the machine's identity on Windows, each function looked up by name
// at first use; see machine_identity.h.
#include "fingerprint/machine_identity.h"
#include "platform/windows_api.h"

namespace quorel {
namespace {

#define ADVAPI(fn) QUOREL_WINAPI(L"advapi32.dll", fn)
#define KERNEL(fn) QUOREL_WINAPI(L"kernel32.dll", fn)

constexpr DWORD kUnits = 256;

// The text up to the first zero unit, or all of it when there is none.
std::string UpToZero(const wchar_t* units, size_t count) {
  size_t n = 0;
  while (n < count && units[n] != L'\0') ++n;
  return win::Utf8(std::wstring_view(units, n));
}

class WindowsMachineIdentity : public MachineIdentity {
 public:
  std::string MachineGuid() const override {
    return regString(L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid");
  }

  std::string ComputerName() const override {
    auto get = KERNEL(GetComputerNameW);
    wchar_t name[kUnits] = {};
    DWORD size = kUnits;
    if (!get || !get(name, &size)) return "";
    return UpToZero(name, kUnits);
  }

  std::optional<uint32_t> SystemVolumeSerial() const override {
    auto get = KERNEL(GetVolumeInformationW);
    // The result is not checked: on failure the serial stays 0.
    DWORD serial = 0;
    if (get) get(L"C:\\", nullptr, 0, &serial, nullptr, nullptr, nullptr, 0);
    return static_cast<uint32_t>(serial);
  }

 private:
  // The value under HKEY_LOCAL_MACHINE, read through the 64-bit view so that
  // a 32-bit view never redirects it; empty text on any failure, including a
  // value too long for the buffer.
  static std::string regString(const wchar_t* keyPath, const wchar_t* valueName) {
    auto open = ADVAPI(RegOpenKeyExW);
    auto query = ADVAPI(RegQueryValueExW);
    auto close = ADVAPI(RegCloseKey);
    if (!open || !query || !close) return "";
    HKEY key = nullptr;
    if (open(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ | KEY_WOW64_64KEY, &key) != 0) return "";
    wchar_t value[kUnits] = {};
    DWORD bytes = sizeof value;
    LSTATUS status =
        query(key, valueName, nullptr, nullptr, reinterpret_cast<LPBYTE>(value), &bytes);
    close(key);
    return status == 0 ? UpToZero(value, kUnits) : "";
  }
};

}  // namespace

std::unique_ptr<MachineIdentity> SystemMachineIdentity() {
  return std::make_unique<WindowsMachineIdentity>();
}

}  // namespace quorel
