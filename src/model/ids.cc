// Identifiers, timestamps and reference numbers; see ids.h.
#include "model/ids.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "crypto/primitives.h"
#include "platform/text.h"

namespace quorel {

std::string NewID() {
  unsigned char bytes[12];
  if (!RandomBytes(bytes, sizeof bytes)) std::abort();
  std::string id = "r_";
  AppendHex(id, bytes);
  return id;
}

std::string FormatUTC(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  // gmtime_r fills the local tm rather than shared static storage.
  gmtime_r(&t, &utc);
  // %04d sets only a minimum width, and the spare room covers longer year fields.
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return buf;
}

std::string NowUTC() { return FormatUTC(std::chrono::system_clock::now()); }

std::string CompactUTC(std::string_view utc) {
  std::string digits;
  // Only the first 19 characters, up to the seconds, are read, so a trailing "Z" or fraction is
  // ignored. An empty text gives 00000000T000000Z.
  for (char c : utc.substr(0, 19)) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  digits.resize(14, '0');
  return digits.substr(0, 8) + "T" + digits.substr(8) + "Z";
}

std::string Pad4(int64_t n) {
  std::string digits = std::to_string(n);
  // For example, 42 gives "0042", while 12345 stays as it is.
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return digits;
}

}  // namespace quorel
