// Counting requests per key; see rate_limiter.h.
#include "cloud/rate_limiter.h"

#include <algorithm>

namespace quorel::cloud {
namespace {

// Beyond this many keys, full buckets are forgotten before serving. A full bucket is the same as a
// new one.
constexpr size_t kKeysBeforeSweep = 100000;

}  // namespace

bool RateLimiter::Allow(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mu_);
  if (buckets_.size() >= kKeysBeforeSweep) forgetFull(now);
  auto [it, added] = buckets_.try_emplace(key, Bucket{burst_, now});
  Bucket& bucket = it->second;
  if (!added) {
    // Refills by elapsed time, capped at burst: with perSecond 2 and burst 10, an empty bucket
    // left 3 seconds holds 6. A time earlier than `at` adds nothing and never moves `at` back.
    const double seconds = std::chrono::duration<double>(now - bucket.at).count();
    bucket.tokens = std::min(burst_, bucket.tokens + std::max(0.0, seconds) * perSecond_);
    bucket.at = std::max(bucket.at, now);
  }
  if (bucket.tokens < 1) return false;
  bucket.tokens -= 1;
  return true;
}

void RateLimiter::forgetFull(Clock::time_point now) {
  std::erase_if(buckets_, [&](const auto& entry) {
    const double seconds = std::chrono::duration<double>(now - entry.second.at).count();
    return entry.second.tokens + seconds * perSecond_ >= burst_;
  });
}

}  // namespace quorel::cloud
