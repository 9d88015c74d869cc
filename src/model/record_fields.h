// Which JSON key fills which member of each record, listed once for the
// writer (json_writer.cc), both ways of reading (the lenient request-body
// reader, json_reader.cc, and the strict state-file decoder,
// state_decoder.cc) and the patch: the rows marked patchable are what a
// patch request may change (repair_changes.cc). The writer puts the fields
// in table order and leaves out those marked so when they are empty; each
// reader decides from the member's type what a missing, null or mistyped
// value does, so a new member needs only its row here. The tables are
// constant data: thread-safe.
#pragma once

#include <span>
#include <string_view>
#include <variant>

#include "model/records.h"

namespace quorel {

using TextList = std::optional<std::vector<std::string>>;
using CostList = std::optional<std::vector<Cost>>;
using PaymentList = std::optional<std::vector<Payment>>;

// A member of `Record` of one of the types a record field may have.
template <typename Record>
using FieldMember =
    std::variant<std::string Record::*, int64_t Record::*, std::optional<int64_t> Record::*,
                 bool Record::*, TextList Record::*, CostList Record::*, PaymentList Record::*>;

// What a field allows beyond what its type says.
enum FieldFlags : unsigned {
  kPatchable = 1,  // a patch request may set it
  kOptional = 2,   // written only when not empty (a text or a list), present
                   // (a number) or true (a flag)
};

template <typename Record>
struct Field {
  std::string_view key;  // a string literal, so key.data() ends in a NUL
  FieldMember<Record> member;
  unsigned flags = 0;

  bool patchable() const { return flags & kPatchable; }
  bool optional() const { return flags & kOptional; }
};

inline constexpr Field<Cost> kCostFields[] = {
    {"id", &Cost::id},
    {"label", &Cost::label},
    {"amount", &Cost::amount},
    {"addedAt", &Cost::addedAt, kOptional},
};

inline constexpr Field<Payment> kPaymentFields[] = {
    {"id", &Payment::id},
    {"amount", &Payment::amount},
    {"receivedAt", &Payment::receivedAt},
    {"method", &Payment::method, kOptional},
    {"note", &Payment::note, kOptional},
    {"kind", &Payment::kind, kOptional},
};

// In the order the writer puts them, which lets the decoder find each key
// at the first place it looks.
inline constexpr Field<Repair> kRepairFields[] = {
    {"id", &Repair::id},
    {"reference", &Repair::reference},
    {"deviceModel", &Repair::deviceModel, kPatchable},
    {"issue", &Repair::issue, kPatchable},
    {"issue2", &Repair::issue2, kPatchable | kOptional},
    {"issue3", &Repair::issue3, kPatchable | kOptional},
    {"customerName", &Repair::customerName, kPatchable | kOptional},
    {"customerPhone", &Repair::customerPhone, kPatchable | kOptional},
    {"technicianName", &Repair::technicianName, kPatchable | kOptional},
    {"notes", &Repair::notes, kPatchable | kOptional},
    {"imei", &Repair::imei, kPatchable | kOptional},
    {"passcode", &Repair::passcode, kPatchable | kOptional},
    {"accessories", &Repair::accessories, kPatchable | kOptional},
    {"condition", &Repair::condition, kPatchable | kOptional},
    {"warrantyDays", &Repair::warrantyDays, kPatchable | kOptional},
    {"dueAt", &Repair::dueAt, kPatchable | kOptional},
    {"warrantyOf", &Repair::warrantyOf, kOptional},
    {"price", &Repair::price, kPatchable},
    {"amountPaid", &Repair::amountPaid},
    {"status", &Repair::status},
    {"notRepairedReason", &Repair::notRepairedReason, kOptional},
    {"costs", &Repair::costs},
    {"payments", &Repair::payments},
    {"createdAt", &Repair::createdAt},
    {"statusChangedAt", &Repair::statusChangedAt},
    {"updatedAt", &Repair::updatedAt},
    {"readyMessageAt", &Repair::readyMessageAt, kOptional},
    {"deleted", &Repair::deleted, kOptional},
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
    {"countryCode", &Settings::countryCode, kOptional},
    {"readyMessageFr", &Settings::readyMessageFr, kOptional},
    {"readyMessageAr", &Settings::readyMessageAr, kOptional},
    {"ticketFormat", &Settings::ticketFormat, kOptional},
    {"labelSize", &Settings::labelSize, kOptional},
    {"ticketConditions", &Settings::ticketConditions, kOptional},
    {"warrantyDays", &Settings::warrantyDays, kOptional},
    {"paymentMethod", &Settings::paymentMethod, kOptional},
    {"uncollectedDays", &Settings::uncollectedDays, kOptional},
};

// The table of a record type, chosen by overload so a record without one
// does not compile.
constexpr std::span<const Field<Cost>> FieldsOf(const Cost&) { return kCostFields; }
constexpr std::span<const Field<Payment>> FieldsOf(const Payment&) { return kPaymentFields; }
constexpr std::span<const Field<Repair>> FieldsOf(const Repair&) { return kRepairFields; }
constexpr std::span<const Field<Settings>> FieldsOf(const Settings&) { return kSettingsFields; }

}  // namespace quorel
