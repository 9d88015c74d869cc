// Identifiers, timestamps and reference numbers; see ids.h.
#include "model/ids.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "crypto/hex.h"
#include "crypto/primitives.h"

namespace quorel {

std::string newID() {
  unsigned char bytes[12];
  if (!RandomBytes(bytes, sizeof bytes)) std::abort();
  std::string id = "r_";
  AppendHex(id, bytes);
  return id;
}

std::string FormatISO(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return buf;
}

std::string nowISO() { return FormatISO(std::chrono::system_clock::now()); }

std::string pad4(int64_t n) {
  std::string digits = std::to_string(n);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return digits;
}

}  // namespace quorel
