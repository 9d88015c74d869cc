// Strict decoding of the persisted state; see state_decoder.h.
#include "store/state_decoder.h"

#include <memory>

#include "store/json_reader.h"
#include "store/json_writer.h"
#include "store/record_fields.h"

namespace quorel {
namespace {

// Reads fields and remembers whether any value had the wrong type.
class StrictReader {
 public:
  // False from the first value of a wrong type on; decoders check it only after reading
  // everything, so one bad value anywhere rejects the whole document while reading still goes on.
  bool ok() const { return ok_; }

  // The member, or null when it is absent or null; flags a non-object.
  const JSON* Member(const JSON& object, const char* key) {
    if (object.is_null()) return nullptr;
    // Fail returns nullptr, so a container of another type both flags the reader and reads as
    // absent; a null container reads as absent without a flag.
    if (!object.is_object()) return Fail();
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
  }

  std::string Text(const JSON& object, const char* key) {
    const JSON* v = Member(object, key);
    if (!v) return {};
    // The comma expression flags the reader, then still gives an empty text so decoding can run to
    // the end.
    if (!v->is_string()) return Fail(), std::string();
    return v->get<std::string>();
  }

  std::optional<int64_t> OptionalInt(const JSON& object, const char* key) {
    const JSON* v = Member(object, key);
    if (!v) return std::nullopt;
    // A present value that ExactInt gives no integer for flags the reader; the empty result is
    // returned either way.
    std::optional<int64_t> n = ExactInt(*v);
    if (!n) Fail();
    return n;
  }

  // Absent, null and rejected values all read as 0, and only ok() tells the rejected one apart.
  int64_t Int(const JSON& object, const char* key) { return OptionalInt(object, key).value_or(0); }

  bool Bool(const JSON& object, const char* key) {
    const JSON* v = Member(object, key);
    if (!v) return false;
    if (!v->is_boolean()) return Fail(), false;
    return v->get<bool>();
  }

  template <typename T, typename ReadOne>
  std::optional<std::vector<T>> List(const JSON& object, const char* key, ReadOne read_one) {
    const JSON* v = Member(object, key);
    // An absent or null list stays unset, not empty; each element goes through read_one, which
    // reports its own failures to this same reader.
    if (!v) return std::nullopt;
    if (!v->is_array()) return Fail(), std::nullopt;
    std::vector<T> out;
    // Every element yields exactly one entry, even a rejected one, so the array's size is the
    // final size.
    out.reserve(v->size());
    for (const JSON& element : *v) out.push_back(read_one(element));
    return out;
  }

  // Like Text, but for a value already taken out, such as an array element: null gives an empty
  // text.
  std::string TextValue(const JSON& v) {
    if (v.is_null()) return {};
    if (!v.is_string()) return Fail(), std::string();
    return v.get<std::string>();
  }

  // An entry names its record. Files written before entries did so carry a
  // full copy of the record as "data": its type is checked, its content is
  // not kept.
  OutboxItem ReadOutboxItem(const JSON& v) {
    OutboxItem item;
    item.kind = Text(v, "kind");
    item.localId = Text(v, "localId");
    // Read only for its type: a non-boolean rejects the file, the value itself is not kept.
    Bool(v, "deleted");
    const JSON* data = Member(v, "data");
    if (data && !data->is_object()) Fail();
    return item;
  }

  template <typename T, typename ReadOne>
  std::map<std::string, T> Map(const JSON& object, const char* key, ReadOne read_one) {
    std::map<std::string, T> out;
    const JSON* v = Member(object, key);
    if (!v) return out;
    // Absent, null or non-object maps all give an empty map; only the non-object one flags the
    // reader.
    if (!v->is_object()) return Fail(), out;
    for (auto it = v->begin(); it != v->end(); ++it) out.emplace(it.key(), read_one(it.value()));
    return out;
  }

 private:
  // Returning nullptr lets a pointer-returning method write `return Fail();` and others chain it
  // with a comma.
  std::nullptr_t Fail() {
    ok_ = false;
    return nullptr;
  }
  bool ok_ = true;
};

}  // namespace

std::optional<StateChange> DecodeStateChange(std::string_view json) {
  std::optional<JSON> root = ParseWholeValue(json);
  // A root that is not an object, or a non-object "repairs" or "outbox", ends decoding at once;
  // every other wrong type is collected by the reader and checked at the end.
  if (!root || !root->is_object()) return std::nullopt;
  StrictReader in;
  StateChange change;
  change.number = in.OptionalInt(*root, "n");
  if (const JSON* settings = in.Member(*root, "settings")) {
    change.settings = ReadSettings(in, *settings);
  }
  if (const JSON* repairs = in.Member(*root, "repairs")) {
    if (!repairs->is_object()) return std::nullopt;
    for (auto it = repairs->begin(); it != repairs->end(); ++it) {
      change.repairs.emplace_back(it.key(), ReadRepair(in, it.value()));
    }
  }
  change.seq = in.OptionalInt(*root, "seq");
  if (const JSON* outbox = in.Member(*root, "outbox")) {
    if (!outbox->is_object()) return std::nullopt;
    for (auto it = outbox->begin(); it != outbox->end(); ++it) {
      if (it.value().is_null()) {
        // A null entry records a removed key, distinct from an entry whose fields are all absent.
        change.outbox.emplace_back(it.key(), std::nullopt);
      } else {
        change.outbox.emplace_back(it.key(), in.ReadOutboxItem(it.value()));
      }
    }
  }
  // Tested first so an absent or null key leaves syncCursor unset rather than an empty text.
  if (in.Member(*root, "syncCursor")) change.syncCursor = in.Text(*root, "syncCursor");
  if (!in.ok()) return std::nullopt;
  return change;
}

std::optional<State> DecodeState(std::string_view json) {
  std::optional<JSON> root = ParseWholeValue(json);
  // A null root passes Member without a flag and decodes to an empty state; any other non-object
  // root is flagged by Member, so ok() fails at the end.
  if (!root) return std::nullopt;
  StrictReader in;
  State state;
  static const JSON kNull;
  const JSON* settings = in.Member(*root, "settings");
  // kNull stands in for an absent "settings", so ReadSettings is always given a value to read
  // from.
  state.settings = ReadSettings(in, settings ? *settings : kNull);
  state.repairs =
      in.Map<Repair>(*root, "repairs", [&](const JSON& v) { return ReadRepair(in, v); });
  // An absent seq reads as 0.
  state.seq = in.Int(*root, "seq");
  state.outbox =
      in.Map<OutboxItem>(*root, "outbox", [&](const JSON& v) { return in.ReadOutboxItem(v); });
  state.syncCursor = in.Text(*root, "syncCursor");
  if (!in.ok()) return std::nullopt;
  return state;
}

}  // namespace quorel
