// Bounded JSON parsing and the lenient record readers; see json_reader.h.
#include "json/json_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "json/utf8.h"
#include "model/record_fields.h"
#include "model/vocabulary.h"

namespace quorel {
namespace {

// Builds a DOM from nlohmann's event parser, which works without recursion,
// and stops the parse once nesting passes the limit.
class BoundedDomBuilder {
 public:
  // The builder writes straight into the caller's value, so that value holds a partial tree when
  // the parse stops early; Parse discards it in that case.
  explicit BoundedDomBuilder(JSON& root) : root_(root) {}

  bool null() { return Scalar(JSON(nullptr)); }
  bool boolean(bool v) { return Scalar(JSON(v)); }
  bool number_integer(JSON::number_integer_t v) { return Scalar(JSON(v)); }
  bool number_unsigned(JSON::number_unsigned_t v) { return Scalar(JSON(v)); }
  bool number_float(JSON::number_float_t v, const std::string&) { return Scalar(JSON(v)); }
  bool string(JSON::string_t& v) { return Scalar(JSON(std::move(v))); }
  // Returning false from any event makes sax_parse report failure, so a binary value ends the
  // parse.
  bool binary(JSON::binary_t&) { return false; }
  bool start_object(std::size_t) { return Open(JSON::object()); }
  // The key waits here until the next event stores its value; every key is followed by its value
  // before another key comes, so one slot is enough.
  bool key(JSON::string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(JSON::array()); }
  bool end_array() { return Close(); }
  // Any syntax error ends the parse with a failure, and Parse then returns nothing.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  // Places a value: the first one becomes the root, later ones go into the innermost open
  // container. Only that innermost container ever grows, so the pointers to its ancestors held on
  // the stack stay valid. The returned pointer lets Open push the new container.
  JSON* Add(JSON&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    JSON& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    JSON& slot = parent[key_];  // a repeated key: the later value wins
    slot = std::move(value);
    return &slot;
  }
  bool Scalar(JSON&& value) {
    Add(std::move(value));
    return true;
  }
  bool Open(JSON&& container) {
    // The stack holds one entry per open container. If the limit were 2, "[[[" would open two
    // lists and refuse the third, which stops the whole parse.
    if (static_cast<int>(stack_.size()) >= kMaxJSONDepth) return false;
    stack_.push_back(Add(std::move(container)));
    return true;
  }
  bool Close() {
    // sax_parse sends an end event only after its matching start event, so the stack is not empty
    // here.
    stack_.pop_back();
    return true;
  }

  JSON& root_;
  std::vector<JSON*> stack_;
  std::string key_;
};

// Null both for a value that is not an object and for a missing key, so callers need only one
// check.
const JSON* Member(const JSON& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Nothing when the key is missing or not an array, so an absent list stays distinct from an empty
// one; otherwise one element out for each element in, in order.
template <typename T, typename ReadOne>
std::optional<std::vector<T>> ListField(const JSON& object, const char* key, ReadOne read_one) {
  const JSON* list = Member(object, key);
  if (!list || !list->is_array()) return std::nullopt;
  std::vector<T> out;
  out.reserve(list->size());
  for (const JSON& element : *list) out.push_back(read_one(element));
  return out;
}

// Any value that is not a string reads as an empty text.
std::string TextOf(const JSON& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

}  // namespace

namespace {
// The first value of `text`; what follows it is not read.
std::optional<JSON> Parse(std::string_view text) {
  JSON root;
  BoundedDomBuilder builder(root);
  // With strict off, sax_parse stops after the first value instead of failing on the text after
  // it; a depth refusal also lands here as failure.
  bool ok = JSON::sax_parse(text.begin(), text.end(), &builder,
                            nlohmann::detail::input_format_t::json, /*strict=*/false);
  if (!ok) return std::nullopt;
  return root;
}
}  // namespace

std::optional<JSON> ParseFirstValue(std::string_view text) {
  return Parse(WithReplacementCharacters(text));
}

// is_number_integer is also true for unsigned numbers, hence the second test. A float, even 3.0,
// gives nothing, and so does 9223372036854775808, one past the int64 maximum.
std::optional<int64_t> ExactInt(const JSON& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    return value.get<int64_t>();
  }
  if (value.is_number_unsigned()) {
    uint64_t u = value.get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return static_cast<int64_t>(u);
    }
  }
  return std::nullopt;
}

std::string TextField(const JSON& object, const char* key) {
  const JSON* v = Member(object, key);
  return v ? TextOf(*v) : std::string();
}

// A missing key and a value that is not an exact integer both give 0.
int64_t IntField(const JSON& object, const char* key) {
  const JSON* v = Member(object, key);
  return v ? ExactInt(*v).value_or(0) : 0;
}

// Missing or null gives nothing, but a present value of another kind gives 0: "amount": "5" reads
// as 0.
std::optional<int64_t> OptionalIntField(const JSON& object, const char* key) {
  const JSON* v = Member(object, key);
  if (!v || v->is_null()) return std::nullopt;
  return ExactInt(*v).value_or(0);
}

// Only a boolean true is true; the number 1 or the string "true" read as false.
bool BoolField(const JSON& object, const char* key) {
  const JSON* v = Member(object, key);
  return v && v->is_boolean() && v->get<bool>();
}

namespace {

// Missing keys, nulls and values of the wrong type all read as empty.
template <typename Record>
Record LenientRecord(const JSON& value);

void ReadLenient(const JSON& o, const char* key, std::string& out) { out = TextField(o, key); }
void ReadLenient(const JSON& o, const char* key, int64_t& out) { out = IntField(o, key); }
void ReadLenient(const JSON& o, const char* key, std::optional<int64_t>& out) {
  out = OptionalIntField(o, key);
}
void ReadLenient(const JSON& o, const char* key, bool& out) { out = BoolField(o, key); }
// Elements that are not strings become empty texts, so positions are kept.
void ReadLenient(const JSON& o, const char* key, TextList& out) {
  out = ListField<std::string>(o, key, TextOf);
}
void ReadLenient(const JSON& o, const char* key, CostList& out) {
  out = ListField<Cost>(o, key, LenientRecord<Cost>);
}
void ReadLenient(const JSON& o, const char* key, PaymentList& out) {
  out = ListField<Payment>(o, key, LenientRecord<Payment>);
}

// Starts from a default record and fills each listed field through the ReadLenient overload that
// matches its member's type; cost and payment lists recurse into this function for each element.
template <typename Record>
Record LenientRecord(const JSON& value) {
  Record record;
  for (const Field<Record>& field : FieldsOf(record)) {
    std::visit([&](auto member) { ReadLenient(value, field.key.data(), record.*member); },
               field.member);
  }
  return record;
}

}  // namespace

Cost CostFromJSON(const JSON& v) { return LenientRecord<Cost>(v); }
Repair RepairFromJSON(const JSON& v) { return LenientRecord<Repair>(v); }
Settings SettingsFromJSON(const JSON& v) { return LenientRecord<Settings>(v); }

namespace {
template <typename Record, typename FromJSON>
Record ReadBody(std::string_view body, FromJSON from_json) {
  std::optional<JSON> value = ParseFirstValue(body);
  // A body that does not parse gives a default record, never an error.
  return value ? from_json(*value) : Record{};
}
}  // namespace

Repair ReadRepairBody(std::string_view body) { return ReadBody<Repair>(body, RepairFromJSON); }
Settings ReadSettingsBody(std::string_view body) {
  return ReadBody<Settings>(body, SettingsFromJSON);
}
Cost ReadCostBody(std::string_view body) { return ReadBody<Cost>(body, CostFromJSON); }

StatusChange ReadStatusBody(std::string_view body) {
  std::optional<JSON> v = ParseFirstValue(body);
  // A body that is not an object still gives a change, with both texts empty.
  if (!v) return {};
  return StatusChange{TextField(*v, "status"), TextField(*v, "reason")};
}

namespace {

// Characters (code points) of a text that is valid UTF-8, as a parsed
// value's texts are.
size_t CodePoints(std::string_view text) {
  // Counts every byte that is not a continuation byte (10xxxxxx): "é", two bytes, counts as 1.
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

// An unparsable body gives an empty change and no error code; each error returns a fresh reading,
// dropping paid and amount read before it.
PaymentReading ReadPaymentBody(std::string_view body) {
  PaymentReading reading;
  std::optional<JSON> v = ParseFirstValue(body);
  if (!v) return reading;
  PaymentChange& change = reading.change;
  change.paid = OptionalIntField(*v, "paid");
  change.amount = OptionalIntField(*v, "amount");
  if (const JSON* method = Member(*v, "method"); method && !method->is_null()) {
    if (!method->is_string()) return PaymentReading{{}, "UNKNOWN_METHOD"};
    change.method = method->get<std::string>();
    // An empty method is kept without checking it against the known methods.
    if (!change.method.empty() && !IsPaymentMethod(change.method)) {
      return PaymentReading{{}, "UNKNOWN_METHOD"};
    }
  }
  if (const JSON* note = Member(*v, "note"); note && !note->is_null()) {
    if (!note->is_string()) return PaymentReading{{}, "BAD_NOTE"};
    change.note = note->get<std::string>();
    if (CodePoints(change.note) > kPaymentNoteMaxLength) return PaymentReading{{}, "BAD_NOTE"};
  }
  return reading;
}

namespace {

// A whole number given in a patch: null clears it; a number is taken as
// double precision, then cut toward zero; a value outside the 64-bit range
// cannot be meant and leaves it unchanged, as does any other type.
bool PatchValue(const JSON& value, std::optional<int64_t>& member) {
  if (value.is_null()) {
    member.reset();
    return true;
  }
  if (!value.is_number()) return false;
  // The value is read as a double, so 2.9 becomes 2 and -2.9 becomes -2, and integers beyond 2^53
  // may be rounded first.
  double whole = std::trunc(value.get<double>());
  // Both bounds, -2^63 and 2^63, are exact doubles; the cast below is defined only inside this
  // half-open range.
  if (whole < -9223372036854775808.0 || whole >= 9223372036854775808.0) return false;
  member = static_cast<int64_t>(whole);
  return true;
}

// A list of texts given in a patch: null or an empty list clears it; the
// texts of an array are kept in order, anything else in it dropped.
bool PatchValue(const JSON& value, TextList& member) {
  if (value.is_null()) {
    member.reset();
    return true;
  }
  if (!value.is_array()) return false;
  std::vector<std::string> texts;
  for (const JSON& item : value) {
    if (item.is_string()) texts.push_back(item.get<std::string>());
  }
  // An array holding no strings clears the list, just as null does.
  if (texts.empty()) {
    member.reset();
  } else {
    member = std::move(texts);
  }
  return true;
}

// A text is taken only as a string.
bool PatchValue(const JSON& value, std::string& member) {
  if (!value.is_string()) return false;
  member = value.get<std::string>();
  return true;
}

// No other type is patchable.
template <typename T>
bool PatchValue(const JSON&, T&) {
  return false;
}

}  // namespace

// A non-object body gives an empty patch. Only patchable fields present in the body are tried; a
// field is named only when its value was taken, so one of the wrong type is neither changed nor
// named.
RepairPatch ReadPatchBody(std::string_view body) {
  RepairPatch patch;
  std::optional<JSON> v = ParseFirstValue(body);
  if (!v || !v->is_object()) return patch;
  for (const Field<Repair>& field : kRepairFields) {
    if (!field.patchable()) continue;
    auto it = v->find(field.key);
    if (it == v->end()) continue;
    // The member's type selects the PatchValue overload; the catch-all template refuses any type
    // without its own overload.
    const bool taken = std::visit(
        [&](auto member) { return PatchValue(*it, patch.values.*member); }, field.member);
    if (taken) patch.named.push_back(field.key);
  }
  return patch;
}

}  // namespace quorel
