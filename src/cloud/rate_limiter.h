// RateLimiter: how often one key (a client's address, an account token's
// hash) may be served: a bucket of `burst` requests that refills at `perSecond`;
// a request finding it empty is refused.
//
// Keys whose bucket is full again are forgotten once many are held, so the
// memory stays bounded whatever the number of clients. Each service
// process counts on its own (nginx in front limits the whole). Thread-safe.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quorel::cloud {

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  RateLimiter(double perSecond, double burst) : perSecond_(perSecond), burst_(burst) {}

  // Takes one request from `key`'s bucket; false when it is empty.
  bool Allow(const std::string& key, Clock::time_point now = Clock::now());

 private:
  struct Bucket {
    double tokens;
    Clock::time_point at;
  };
  void forgetFull(Clock::time_point now);

  const double perSecond_;
  const double burst_;
  std::mutex mu_;
  std::unordered_map<std::string, Bucket> buckets_;  // guarded by mu_
};

}  // namespace quorel::cloud
