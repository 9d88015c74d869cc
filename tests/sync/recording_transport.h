// RecordingTransport: a stand-in for the network in the sync's tests. It
// answers every request with `reply`, which the test sets, and records each
// request's address and body in order. Not thread-safe: one test thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sync/sync_client.h"

namespace quorel {

class RecordingTransport : public Transport {
 public:
  TransportAnswer reply;
  std::vector<std::pair<std::string, std::string>> calls;  // url, body
  TransportAnswer PostJSON(const std::string& url, const std::string& body) override {
    calls.emplace_back(url, body);
    return reply;
  }
};

}  // namespace quorel
