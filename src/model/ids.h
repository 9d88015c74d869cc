// Identifiers, timestamps and reference numbers issued by the store.
// Thread-safe: each call stands alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorel {

// "r_" and 24 lower-case hex digits from 12 bytes of the system's
// cryptographic random source. Aborts if that source fails, since an
// identifier that could repeat would merge two customers' records.
std::string NewID();

// The current time in UTC as "YYYY-MM-DDTHH:MM:SSZ" (always 20 characters).
std::string NowUTC();
std::string FormatUTC(std::chrono::system_clock::time_point when);
// Such a time as it appears in file names, "YYYYMMDDTHHMMSSZ": its digits,
// missing ones as 0.
std::string CompactUTC(std::string_view utc);

// The decimal digits of `n`, with "0" added in front up to four characters.
std::string Pad4(int64_t n);

}  // namespace quorel
