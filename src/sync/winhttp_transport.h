// WinHttpTransport: the sync's HTTP client on Windows, over WinHTTP, each
// function looked up by name in winhttp.dll at first use.
//
// The session is opened once and kept, so connections are reused between
// runs. A request runs in WinHTTP's asynchronous mode while the caller
// waits with one deadline for the whole of it (connect, send and the whole
// answer): WinHTTP's own time-outs bound each phase, not the total. On the
// deadline the request is closed, which cancels it. Certificates are
// verified (WinHTTP's default), no redirect is followed, and a plain-http
// address (only ever loopback) goes to no proxy; others use the system's
// proxy settings. An answer longer than its limit counts as no answer. Thread-safe: requests may
// run concurrently.
#pragma once

#include <chrono>

#include "sync/sync_client.h"

namespace quorel {

class WinHttpTransport : public Transport {
 public:
  explicit WinHttpTransport(TransportLimits limits = {});
  ~WinHttpTransport() override;
  WinHttpTransport(const WinHttpTransport&) = delete;
  WinHttpTransport& operator=(const WinHttpTransport&) = delete;

  TransportAnswer PostJSON(const std::string& url, const std::string& body) override;

 private:
  void* session_;  // HINTERNET; null when WinHTTP cannot be opened
  const TransportLimits limits_;
};

}  // namespace quorel
