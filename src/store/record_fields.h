// Which JSON key fills which member of each record, listed once for both
// ways of reading: the lenient request-body reader (json_reader.cc) and the
// strict state-file decoder (state_decoder.cc); the rows marked patchable are
// what a patch request may change (repair_changes.cc). Each reader decides from the
// member's type what a missing, null or mistyped value does, so a new member
// needs only its row here. The tables are constant data: thread-safe.
#pragma once

#include <span>
#include <string_view>
#include <variant>

#include "store/records.h"

namespace quorel {

using TextList = std::optional<std::vector<std::string>>;
using CostList = std::optional<std::vector<Cost>>;
using PaymentList = std::optional<std::vector<Payment>>;

// A member of `Record` of one of the types a record field may have.
template <typename Record>
using FieldMember =
    std::variant<std::string Record::*, int64_t Record::*, std::optional<int64_t> Record::*,
                 bool Record::*, TextList Record::*, CostList Record::*, PaymentList Record::*>;

template <typename Record>
struct Field {
  std::string_view key;  // a string literal, so key.data() ends in a NUL
  FieldMember<Record> member;
  bool patchable = false;  // a patch request may set it
};

inline constexpr Field<Cost> kCostFields[] = {
    {"id", &Cost::id},
    {"label", &Cost::label},
    {"amount", &Cost::amount},
};

inline constexpr Field<Payment> kPaymentFields[] = {
    {"id", &Payment::id},
    {"amount", &Payment::amount},
    {"receivedAt", &Payment::receivedAt},
    {"note", &Payment::note},
};

// In the order the writer puts them, which lets the decoder find each key
// at the first place it looks.
inline constexpr Field<Repair> kRepairFields[] = {
    {"id", &Repair::id},
    {"reference", &Repair::reference},
    {"deviceModel", &Repair::deviceModel, true},
    {"issue", &Repair::issue, true},
    {"issue2", &Repair::issue2, true},
    {"issue3", &Repair::issue3, true},
    {"customerName", &Repair::customerName, true},
    {"customerPhone", &Repair::customerPhone, true},
    {"technicianName", &Repair::technicianName, true},
    {"notes", &Repair::notes, true},
    {"imei", &Repair::imei, true},
    {"passcode", &Repair::passcode, true},
    {"accessories", &Repair::accessories, true},
    {"condition", &Repair::condition, true},
    {"warrantyDays", &Repair::warrantyDays, true},
    {"price", &Repair::price, true},
    {"amountPaid", &Repair::amountPaid},
    {"status", &Repair::status},
    {"notRepairedReason", &Repair::notRepairedReason},
    {"costs", &Repair::costs},
    {"payments", &Repair::payments},
    {"createdAt", &Repair::createdAt},
    {"statusChangedAt", &Repair::statusChangedAt},
    {"updatedAt", &Repair::updatedAt},
    {"readyMessageAt", &Repair::readyMessageAt},
    {"deleted", &Repair::deleted},
};

inline constexpr Field<Settings> kSettingsFields[] = {
    {"storeName", &Settings::storeName},
    {"phone", &Settings::phone},
    {"address", &Settings::address},
    {"refPrefix", &Settings::refPrefix},
    {"deviceModels", &Settings::deviceModels},
    {"issuePresets", &Settings::issuePresets},
    {"technicians", &Settings::technicians},
    {"lang", &Settings::lang},
    {"countryCode", &Settings::countryCode},
    {"readyMessageFr", &Settings::readyMessageFr},
    {"readyMessageAr", &Settings::readyMessageAr},
    {"ticketFormat", &Settings::ticketFormat},
    {"labelSize", &Settings::labelSize},
    {"ticketConditions", &Settings::ticketConditions},
    {"warrantyDays", &Settings::warrantyDays},
};

// The table of a record type, chosen by overload so a record without one
// does not compile.
constexpr std::span<const Field<Cost>> FieldsOf(const Cost&) { return kCostFields; }
constexpr std::span<const Field<Payment>> FieldsOf(const Payment&) { return kPaymentFields; }
constexpr std::span<const Field<Repair>> FieldsOf(const Repair&) { return kRepairFields; }
constexpr std::span<const Field<Settings>> FieldsOf(const Settings&) { return kSettingsFields; }

}  // namespace quorel
