// The till's records: a repair with its cost and payment lines, the shop
// settings, and one pending change of the outbox.
//
// Plain values with no behaviour. Optional members separate "absent" from
// "empty": an absent price differs from a price of 0, and an absent list is
// written as null while an empty one is written as [].
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorel {

// One part bought for a repair.
struct Cost {
  std::string id;
  std::string label;
  int64_t amount = 0;
  // When it was recorded; empty on lines older than the stamp. Given {} so
  // that a line written out without it still reads as intended.
  std::string addedAt{};
};

// One sum received; negative when money was given back.
struct Payment {
  std::string id;
  int64_t amount = 0;
  std::string receivedAt;
  std::string note;
  // Added later than the others, each given {} so that a line written out
  // without them still reads as intended:
  std::string method{};  // one of kPaymentMethods, or empty when not said
  // kCorrectionKind for the difference a corrected total recorded (a
  // mistake put right, not money that changed hands); empty otherwise.
  std::string kind{};
};

// One device left at the shop. Money is whole dinars.
struct Repair {
  std::string id;
  std::string reference;
  std::string deviceModel;
  std::string issue;
  std::string issue2;
  std::string issue3;
  std::string customerName;
  std::string customerPhone;
  std::string technicianName;
  std::string notes;
  // What the counter notes about the device; each left out of the JSON when
  // empty, so records made before them keep their bytes.
  std::string imei;      // IMEI or serial number, as typed
  std::string passcode;  // PIN, password or "pattern:" and the dots; cleared at pick-up
  std::optional<std::vector<std::string>> accessories;
  std::string condition;
  std::optional<int64_t> warrantyDays;
  // Each left out of the JSON when empty, so older records keep their bytes:
  std::string dueAt;             // the day promised to the customer, "YYYY-MM-DD"
  std::string warrantyOf;        // a warranty return: the id of the repair it returns
  std::optional<int64_t> price;  // absent: no price agreed yet
  int64_t amountPaid = 0;        // always the sum of the payments once stored
  std::string status;
  std::string notRepairedReason;
  std::optional<std::vector<Cost>> costs;
  std::optional<std::vector<Payment>> payments;
  std::string createdAt;
  std::string statusChangedAt;
  std::string updatedAt;
  std::string readyMessageAt;  // when the "ready" message was last sent
  bool deleted = false;
};

// The shop's settings; there is exactly one record.
struct Settings {
  std::string storeName;
  std::string phone;
  std::string address;
  std::string refPrefix;
  std::optional<std::vector<std::string>> deviceModels;
  std::optional<std::vector<std::string>> issuePresets;
  std::optional<std::vector<std::string>> technicians;
  std::string lang;
  // Counter papers and messages; each left out of the JSON when empty, the
  // page then using its own defaults.
  std::string countryCode;       // "+213"
  std::string readyMessageFr;    // template of the "ready" message, in French
  std::string readyMessageAr;    // and in Arabic
  std::string ticketFormat;      // "80mm" or "A4"
  std::string labelSize;         // "50x30" (millimetres)
  std::string ticketConditions;  // the shop's conditions printed on the ticket
  std::optional<int64_t> warrantyDays;
  std::string paymentMethod;  // the method a payment starts with; empty: cash
  // Days after which a finished device not collected is flagged; absent:
  // the page's default.
  std::optional<int64_t> uncollectedDays;
};

// One change waiting to be pushed to the cloud service: which record it
// names. The record itself is read when a sync run starts, so a run always
// sends the newest version of it.
struct OutboxItem {
  std::string kind;     // "repair" or "setting"
  std::string localId;  // the repair's id, or "main"
  // Bumped each time the entry is queued again; lets an acknowledgement
  // remove only what was actually sent. Kept in memory only.
  uint64_t version = 0;

  std::string Key() const { return kind + ":" + localId; }
};

// An outbox entry as one sync run sends it: with the JSON text of its
// record as the run found it (immutable, shared with the store).
struct OutgoingChange {
  OutboxItem item;
  std::shared_ptr<const std::string> data;  // null: the record is gone
  bool deleted = false;
};

// A change of a repair's status, as a request asks it.
struct StatusChange {
  std::string status;
  std::string reason;  // kept only with "NOT_REPAIRED"
};

// A payment, as a request asks it: either the new total paid (a
// correction) or one sum received, with how it was paid and a note.
struct PaymentChange {
  std::optional<int64_t> paid;
  std::optional<int64_t> amount;
  std::string method{};
  std::string note{};
};

}  // namespace quorel
