// Sealing and reading journal records; see journal.h.
#include "storage/journal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <variant>

#include "crypto/state_cipher.h"

namespace quorel {
namespace {

constexpr char kMagic[4] = {'Q', 'R', 'J', '1'};
constexpr size_t kHeadBytes = 8;
// No change comes near this; a longer length can only be damage.
constexpr uint32_t kMaxSealedBytes = 256u << 20;

uint32_t ReadLength(std::string_view bytes, size_t at) {
  uint32_t n = 0;
  for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(bytes[at + 4 + i]);
  return n;
}

constexpr std::string_view kNumberKey = "{\"n\":";

// The number a record's plaintext starts with, as AppendJournalRecord
// writes it, or none.
std::optional<int64_t> NumberOf(std::string_view json) {
  if (json.substr(0, kNumberKey.size()) != kNumberKey) return std::nullopt;
  size_t at = kNumberKey.size();
  const bool negative = at < json.size() && json[at] == '-';
  if (negative) ++at;
  const size_t first = at;
  int64_t number = 0;
  for (; at < json.size() && json[at] >= '0' && json[at] <= '9'; ++at) {
    const int digit = json[at] - '0';
    if (__builtin_mul_overflow(number, 10, &number) ||
        __builtin_add_overflow(number, negative ? -digit : digit, &number)) {
      return std::nullopt;
    }
  }
  if (at == first || at == json.size() || (json[at] != ',' && json[at] != '}')) {
    return std::nullopt;
  }
  return number;
}

// The record starting at `at`, opened, or none; `end` is set past it.
std::optional<std::string> RecordAt(const DataKey& key, std::string_view bytes, size_t at,
                                    size_t* end) {
  if (bytes.size() - at < kHeadBytes || std::memcmp(bytes.data() + at, kMagic, 4) != 0) {
    return std::nullopt;
  }
  uint32_t length = ReadLength(bytes, at);
  if (length < kNonceBytes + kTagBytes || length > kMaxSealedBytes ||
      length > bytes.size() - at - kHeadBytes) {
    return std::nullopt;
  }
  auto opened = OpenState(key, bytes.substr(at + kHeadBytes, length));
  std::string* plaintext = std::get_if<std::string>(&opened);
  if (!plaintext || !NumberOf(*plaintext)) return std::nullopt;
  *end = at + kHeadBytes + length;
  return std::move(*plaintext);
}

// Whether `rest`, the bytes from where reading stopped to the end, is the
// start of a record whose write never finished: part of a head, or a whole
// head whose length runs past the end. A length damaged upwards looks the
// same, but then the bytes after the head are a whole record that opens.
bool CutShort(const DataKey& key, std::string_view rest) {
  if (std::memcmp(rest.data(), kMagic, std::min(rest.size(), sizeof kMagic)) != 0) return false;
  if (rest.size() < kHeadBytes) return true;
  const uint32_t length = ReadLength(rest, 0);
  if (length < kNonceBytes + kTagBytes || length > kMaxSealedBytes ||
      length <= rest.size() - kHeadBytes) {
    return false;
  }
  return !std::holds_alternative<std::string>(OpenState(key, rest.substr(kHeadBytes)));
}

}  // namespace

bool AppendJournalRecord(std::string& out, const DataKey& key, int64_t number,
                         std::string_view json) {
  std::string plaintext(kNumberKey);
  plaintext.append(std::to_string(number));
  if (json.size() > 2) plaintext.push_back(',');
  plaintext.append(json.substr(1));
  auto sealed = SealState(key, plaintext);
  const std::string* bytes = std::get_if<std::string>(&sealed);
  if (!bytes || bytes->size() > kMaxSealedBytes) return false;
  out.append(kMagic, 4);
  uint32_t length = static_cast<uint32_t>(bytes->size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
  out.append(*bytes);
  return true;
}

JournalRead ReadJournal(const DataKey& key, std::string_view bytes,
                        const JournalRecordTaker& take) {
  JournalRead read;
  std::optional<int64_t> last;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = 0;
    std::optional<std::string> record = RecordAt(key, bytes, at, &end);
    if (!record) break;
    const int64_t number = *NumberOf(*record);
    const bool follows = !last || (*last < INT64_MAX && number == *last + 1);
    if (!follows || !take(number, *record)) break;
    last = number;
    ++read.records;
    at = end;
  }
  read.goodBytes = at;
  if (at == bytes.size()) return read;
  // Anything readable further on means the file was damaged, not torn by a
  // write that never finished: only a record's own magic can start one.
  read.tail = CutShort(key, bytes.substr(at)) ? JournalRead::Tail::kTorn
                                              : JournalRead::Tail::kUnreadableEnd;
  for (size_t next = bytes.find(std::string_view(kMagic, 4), at + 1);
       next != std::string_view::npos; next = bytes.find(std::string_view(kMagic, 4), next + 1)) {
    size_t end = 0;
    if (RecordAt(key, bytes, next, &end)) {
      read.tail = JournalRead::Tail::kDamaged;
      break;
    }
  }
  return read;
}

bool AppendJournalRecord(std::string& out, std::string_view fingerprint, int64_t number,
                         std::string_view json) {
  return AppendJournalRecord(out, DeriveDataKey(fingerprint), number, json);
}

JournalRead ReadJournal(std::string_view fingerprint, std::string_view bytes,
                        const JournalRecordTaker& take) {
  return ReadJournal(DeriveDataKey(fingerprint), bytes, take);
}

}  // namespace quorel
