// SyncStatus: what the till has seen of the cloud sync since it started, for
// the page's sync indicator: whether an account is set up, when the service
// last acknowledged a run, and how the last run failed, if it did.
//
// Kept in memory only and never saved: after a restart nothing has been
// acknowledged yet. The store holds one; the sync client writes it at the
// end of each run and the API reads it. It never holds the token.
// Thread-safe: its own small lock, apart from the store's, so reading it
// never waits for a save of the state file.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace quorel {

// Why a sync run with a token did not reach an acknowledgement.
enum class SyncFailure {
  // No answer, a transport failure, or a status that may pass (the
  // service down or busy, a time-out or a limit reached).
  kUnreachable,
  // A refusal of the request itself (another 4xx status, a revoked token
  // among them), or an answer that is not an acknowledgement.
  kRefused,
  kAddress,  // the service's address may not receive the token
};

// The short code the API reports for a failure.
inline std::string_view SyncFailureCode(SyncFailure failure) {
  switch (failure) {
    case SyncFailure::kUnreachable:
      return "UNREACHABLE";
    case SyncFailure::kRefused:
      return "REFUSED";
    case SyncFailure::kAddress:
      return "ADDRESS";
  }
  return "";
}

struct SyncReport {
  // A token is set and the service's address may receive it.
  bool configured = false;
  // When the last acknowledged run ended ("YYYY-MM-DDTHH:MM:SSZ"); empty
  // when none since the program started.
  std::string lastSuccess;
  // The code of the last run's failure; empty after a success or before
  // any run.
  std::string lastError;
};

class SyncStatus {
 public:
  void SetConfigured(bool configured) {
    std::lock_guard<std::mutex> lock(mu_);
    report_.configured = configured;
  }

  void RecordAcknowledged(std::string endedAt) {
    std::lock_guard<std::mutex> lock(mu_);
    report_.configured = true;
    report_.lastSuccess = std::move(endedAt);
    report_.lastError.clear();
  }

  // Keeps the time of the last success: it still tells when the service
  // last had everything.
  void RecordFailure(SyncFailure failure) {
    std::lock_guard<std::mutex> lock(mu_);
    report_.configured = failure != SyncFailure::kAddress;
    report_.lastError = SyncFailureCode(failure);
  }

  SyncReport Report() const {
    std::lock_guard<std::mutex> lock(mu_);
    return report_;
  }

 private:
  mutable std::mutex mu_;
  SyncReport report_;  // guarded by mu_
};

}  // namespace quorel
