// The cloud sync: pushes the store's outbox to the service with the account
// token and the machine fingerprint, and on acknowledgement clears what was
// sent and keeps the service's time as the cursor.
//
// SyncClient::syncOnce is one run. Nothing fails loudly: an unreachable or
// unhappy service changes nothing, and the entries go out again next run.
// Each run ends by telling its SyncStatus how it went (a short code,
// never the token), for the page's sync indicator.
// The token is read at the start of every run, sent only in the request body,
// and only to an https address or to a plain-http loopback address; it is
// never logged or shown. syncOnce is called from one thread at a time (the
// sync worker); the store does its own locking.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "store/store.h"
#include "sync/sync_status.h"

namespace quorel {

// The cloud service's own address, used when QUOREL_SERVER is unset or empty.
inline constexpr char kCloudServiceURL[] = "https://cloud.quorel.app";

// The base address from the value of QUOREL_SERVER (null when unset): every
// trailing "/" removed; the built-in address when unset or empty.
std::string ServerBaseURL(const char* environmentValue);

// The account token a run uses: the one the environment names
// (QUOREL_TOKEN) when it is not empty, since it wins, else the one kept in
// the store's state.
std::string AccountToken(std::string_view environmentToken, const Store& store);

// True for https addresses and for plain-http addresses on the loopback
// interface (127.0.0.0/8, localhost, [::1]); the token goes nowhere else.
bool TokenMayTravelTo(std::string_view url);

// The User-Agent names the platform the till runs on.
#ifdef _WIN32
inline constexpr char kSyncUserAgent[] = "QuorelRepair/1.0 (Windows)";
#else
inline constexpr char kSyncUserAgent[] = "QuorelRepair/1.0 (Linux)";
#endif

// The longest answer a sync run reads: an acknowledgement is a few dozen
// bytes.
inline constexpr size_t kMaxSyncAnswerBytes = 1 << 20;

// How long one request may take in all (connect, send and the whole
// answer) and how long its answer may be.
struct TransportLimits {
  std::chrono::milliseconds timeout = std::chrono::seconds(12);
  size_t maxAnswerBytes = kMaxSyncAnswerBytes;
};

// What one request brought back.
struct TransportAnswer {
  // The answer's status; 0 when none came: a failure, the time-out, or an
  // answer longer than the limit.
  int status = 0;
  std::string body;  // the whole body, kept only when the status is 200

  bool ok() const { return status == 200; }
};

// Sends one JSON request. Separate from SyncClient so runs can be tested
// without a network and the client can be swapped per platform.
class Transport {
 public:
  virtual ~Transport() = default;
  // POSTs `body` as JSON, following no redirect.
  virtual TransportAnswer PostJSON(const std::string& url, const std::string& body) = 0;
};

// This platform's HTTP client (libcurl on Linux, WinHTTP on Windows).
std::unique_ptr<Transport> MakeSystemTransport(TransportLimits limits = {});

// The acknowledgement read from the service's answer.
struct SyncAnswer {
  bool ok = false;
  std::string serverTime;
};
// None when the answer is not JSON or a known field has the wrong type.
std::optional<SyncAnswer> ReadSyncAnswer(std::string_view body);

class SyncClient {
 public:
  // `token` is asked for at the start of every run. The store, the status
  // and the transport are borrowed and must outlive the client.
  SyncClient(Store& store, SyncStatus& status, std::string baseURL, std::string fingerprint,
             std::function<std::string()> token, Transport& transport);

  // Tells the sync status whether an account is set up (a token,
  // and an address that may receive it), so it is known before the first
  // run ends. Each run refreshes it.
  void ReportConfiguration();
  // Whether a run now would change nothing: no token, and the status
  // already says that no account is set up.
  bool WouldDoNothing() const;

  void syncOnce();

 private:
  std::string endpointURL(const std::string& endpoint) const;
  // None when an answer was read into `answer`; otherwise why not.
  std::optional<SyncFailure> post(const std::string& endpoint, const std::string& body,
                                  SyncAnswer* answer);

  Store& store_;
  SyncStatus& status_;
  const std::string baseURL_;
  const std::string fingerprint_;
  std::function<std::string()> token_;
  Transport& transport_;
};

}  // namespace quorel
