// CurlTransport: the sync's HTTP client, over libcurl.
//
// One handle is set up once and reused by every run, so connections are kept
// between runs. Each request has the overall time-out of its limits
// (connect, send and the whole answer), verifies certificates, follows no
// redirect, and honours proxies from the environment as libcurl does. An
// answer longer than its limit is cut off as soon as it passes that size
// and counts as no answer. Thread-safe: requests are serialised.
#pragma once

#include <cstddef>
#include <mutex>

#include "sync/sync_client.h"

typedef void CURL;

namespace quorel {

class CurlTransport : public Transport {
 public:
  explicit CurlTransport(TransportLimits limits = {});
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  TransportAnswer PostJSON(const std::string& url, const std::string& body) override;

 private:
  std::mutex mu_;
  CURL* curl_;  // guarded by mu_
  const TransportLimits limits_;
};

}  // namespace quorel
