// Fuzz target: the backup file, which comes from a folder or an upload. Any
// input is refused or opened to a state as long as its body; the input taken
// as a state seals and opens back to itself, and that sealed file with one
// byte changed is refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "crypto/backup_file.h"

namespace {

constexpr std::string_view kPassword = "fuzz password";
constexpr size_t kRoundsAt = 11, kRoundsEnd = 15, kTag = 16;

uint32_t Rounds(const std::string& file) {
  uint32_t value = 0;
  for (size_t i = kRoundsAt; i < kRoundsEnd; ++i) {
    value = (value << 8) | static_cast<unsigned char>(file[i]);
  }
  return value;
}

void SetRounds(std::string& file, uint32_t value) {
  for (size_t i = kRoundsEnd; i-- > kRoundsAt; value >>= 8) {
    file[i] = static_cast<char>(value & 0xff);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  // A count the cap allows may still be millions of rounds: keep each run
  // short, while 0 and counts above the cap reach the checks unchanged.
  std::string file = input;
  if (file.size() >= kRoundsEnd) {
    uint32_t rounds = Rounds(file);
    if (rounds > 1024 && rounds <= quorel::kBackupMaxIterations) SetRounds(file, 1 + rounds % 1024);
  }
  auto opened = quorel::OpenBackup(file, kPassword);
  if (const std::string* state = std::get_if<std::string>(&opened);
      state && state->size() + quorel::kBackupHeaderBytes + kTag != file.size()) {
    std::abort();
  }

  auto sealed = quorel::SealBackup(input, kPassword, 1);
  const std::string* backup = std::get_if<std::string>(&sealed);
  if (!backup) std::abort();
  auto back = quorel::OpenBackup(*backup, kPassword);
  if (!std::holds_alternative<std::string>(back) || std::get<std::string>(back) != input) {
    std::abort();
  }
  if (size == 0) return 0;
  // One byte changed, anywhere but the rounds count, whose high bits would
  // ask for millions of rounds.
  std::string changed = *backup;
  size_t at = (static_cast<size_t>(data[0]) * 131 + size) % changed.size();
  if (at >= kRoundsAt && at < kRoundsEnd) at += kRoundsEnd - kRoundsAt;
  changed[at] = static_cast<char>(changed[at] ^ (data[size - 1] | 1));
  if (std::holds_alternative<std::string>(quorel::OpenBackup(changed, kPassword))) std::abort();
  return 0;
}
