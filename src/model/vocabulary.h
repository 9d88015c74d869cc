// The repair vocabulary the till and its page share: the statuses in the
// order the shop lists them, the board's columns, each status's next step,
// the settings of a fresh installation and the backup password's minimum
// length, which the page receives from the till (GET /api/status), so each
// rule is written here only; and the payment methods a payment may name and
// the mark of a correction, which the page lists itself. A repair may still
// carry a status text not listed here (the API stores what it is sent); it
// has no next step.
// Constant data: thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "model/records.h"

namespace quorel {

inline constexpr std::string_view kDeposited = "DEPOSITED";
inline constexpr std::string_view kQueued = "QUEUED";
inline constexpr std::string_view kInProgress = "IN_PROGRESS";
inline constexpr std::string_view kWaitingPart = "WAITING_PART";
inline constexpr std::string_view kCompleted = "COMPLETED";
inline constexpr std::string_view kPickedUp = "PICKED_UP";
inline constexpr std::string_view kNotRepaired = "NOT_REPAIRED";

inline constexpr std::string_view kStatuses[] = {
    kDeposited, kQueued, kInProgress, kWaitingPart, kCompleted, kPickedUp, kNotRepaired,
};

// The board's columns: every status of a device still in the shop.
inline constexpr std::string_view kBoardStatuses[] = {
    kDeposited, kQueued, kInProgress, kWaitingPart, kCompleted,
};

struct StatusStep {
  std::string_view from;
  std::string_view to;
};
// The step the board's button takes a repair to.
inline constexpr StatusStep kNextStatuses[] = {
    {kDeposited, kInProgress},   {kQueued, kInProgress},  {kInProgress, kCompleted},
    {kWaitingPart, kInProgress}, {kCompleted, kPickedUp},
};

// How a payment may be made; a payment says none of them, or one of these.
// The page offers the same list (ui/app/payments.js).
inline constexpr std::string_view kPaymentMethods[] = {
    "cash", "ccp", "baridimob", "card", "transfer",
};
bool IsPaymentMethod(std::string_view method);

// The kind of the payment line a corrected total records.
inline constexpr std::string_view kCorrectionKind = "correction";

// The longest note a payment takes, in characters (code points).
inline constexpr size_t kPaymentNoteMaxLength = 200;

// The status of a repair created without one.
inline constexpr std::string_view kStatusOnCreation = kDeposited;

// What starts every reference when the settings name no prefix.
inline constexpr std::string_view kDefaultReferencePrefix = "TR";
// A reference is its prefix, "-", and this plus the running number.
inline constexpr int64_t kReferenceNumberBase = 1000;

// The shortest backup password the till accepts, in characters (code
// points).
inline constexpr size_t kBackupPasswordMinLength = 8;

// The settings of a fresh installation.
Settings DefaultSettings();

}  // namespace quorel
