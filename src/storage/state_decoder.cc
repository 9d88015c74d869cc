// Strict decoding of the persisted state; see state_decoder.h.
#include "storage/state_decoder.h"

#include <cstddef>
#include <limits>
#include <set>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <variant>

#include "json/json_events.h"
#include "json/json_reader.h"
#include "model/record_fields.h"

namespace quorel {
namespace {

// The member the next value fills: a record field, or a top-level scalar of
// the document (absent when null).
using FieldRef = std::variant<std::string*, int64_t*, std::optional<int64_t>*, bool*, TextList*,
                              CostList*, PaymentList*>;

// What a value is read as. An object or list being read is a frame of one
// of these kinds.
enum class Kind : uint8_t {
  kState,
  kSettings,
  kRepairs,  // id -> repair
  kRepair,
  kOutbox,  // key -> entry
  kOutboxItem,
  kData,  // an old entry's copy of its record: an object or null, skipped
  kTexts,
  kText,  // one element of kTexts
  kCosts,
  kCost,
  kPayments,
  kPayment,
  kField,  // a member, typed by its FieldRef
  kSkip,   // an unknown key's value: anything, skipped
};

bool IsList(Kind kind) {
  return kind == Kind::kTexts || kind == Kind::kCosts || kind == Kind::kPayments;
}

struct Expected {
  Kind kind;
  FieldRef field{};  // for kField
  // The row of kStateFields whose value this is; none below the top level.
  std::optional<size_t> stateRow{};
};

struct Frame {
  explicit Frame(Kind k) : kind(k) {}

  Kind kind;
  size_t hint = 0;   // the table row to try first for the next key
  bool bad = false;  // lists: an element had the wrong type
  // Objects: the key of the member being read. A key that names a table row
  // is that row's literal, not copied; any other is copied into `key`.
  std::string_view known;
  std::string key;
  // Objects: members whose latest value had the wrong type. A later value
  // of the same key replaces the earlier one, and so does its verdict.
  std::set<std::string> badKeys;

  std::string Name() const { return known.empty() ? key : std::string(known); }
};

inline constexpr Field<OutboxItem> kOutboxItemFields[] = {
    {"kind", &OutboxItem::kind},
    {"localId", &OutboxItem::localId},
};

// Empties every member of `record` as a fresh one has it, but leaves its
// texts their room: the next repair read into it then needs no allocation
// for texts no longer than the last one's.
template <typename Record>
void Empty(Record& record) {
  for (const Field<Record>& field : FieldsOf(record)) {
    std::visit(
        [&](auto member) {
          using T = std::remove_reference_t<decltype(record.*member)>;
          if constexpr (std::is_same_v<T, std::string>) {
            (record.*member).clear();
          } else {
            record.*member = T();
          }
        },
        field.member);
  }
}

// Adds `key` -> `value` to a list kept in document order, or replaces the
// value of an earlier `key`. Keys in increasing order, as the store writes
// them, cannot repeat an earlier one; `index` is built only for other orders.
template <typename T>
void Put(std::vector<std::pair<std::string, T>>& list,
         std::unordered_map<std::string, size_t>& index, const std::string& key, T&& value) {
  if (index.empty() && (list.empty() || list.back().first < key)) {
    list.emplace_back(key, std::move(value));
    return;
  }
  if (index.empty()) {
    for (size_t i = 0; i < list.size(); ++i) index.emplace(list[i].first, i);
  }
  auto [it, added] = index.try_emplace(key, list.size());
  if (added) {
    list.emplace_back(key, std::move(value));
  } else {
    list[it->second].second = std::move(value);
  }
}

// Handles the reader's events (ReadJSONEvents keeps its own stack, so it
// does not recurse) and fills the records as the values go by. A value of
// the wrong type does not stop the parse, since a later value of the same
// key may replace it; its verdict goes up to the enclosing object or list,
// and the document is valid when the root's verdict is.
class Decoder {
 public:
  // `whole`: the repairs and outbox go into it; none: into change().
  // `root`: what the document is (a whole state or journal record, or one
  // repair, which goes into repair()).
  explicit Decoder(State* whole, Kind root = Kind::kState) : whole_(whole), root_(root) {}

  bool Run(std::string_view json) { return ReadJSONEvents(json, *this) && rootOk_; }
  StateChange& change() { return change_; }
  Repair& repair() { return repair_; }

  // The parser's events. Returning false stops the parse as invalid.
  bool null() {
    if (skipDepth_ > 0) return true;
    Expected e = Next();
    // A top-level field given as null is absent.
    if (e.stateRow) change_.replaced &= ~StateFieldBit(*e.stateRow);
    switch (e.kind) {
      case Kind::kState:  // a whole state with no keys; a change must be an object
        return Finish(whole_ != nullptr);
      case Kind::kSettings:
        target().settings = Settings{};
        break;
      case Kind::kRepairs:  // emptied by their key
      case Kind::kOutbox:
      case Kind::kData:
      case Kind::kSkip:
        break;
      case Kind::kRepair:
        if (frames_.empty()) return Finish(false);  // a document of one repair must be one
        FileRepair(Repair{});
        break;
      case Kind::kOutboxItem:
        KeepOutboxItem(std::nullopt);
        break;
      case Kind::kText:
        texts_->emplace_back();
        break;
      case Kind::kCost:
        costs_->emplace_back();
        break;
      case Kind::kPayment:
        payments_->emplace_back();
        break;
      case Kind::kField:
        std::visit(
            [](auto* member) {
              using T = std::remove_pointer_t<decltype(member)>;
              *member = T();
            },
            e.field);
        break;
      default:
        return Finish(false);
    }
    return Finish(true);
  }

  bool boolean(bool v) {
    if (skipDepth_ > 0) return true;
    Expected e = Next();
    if (e.kind == Kind::kSkip) return Finish(true);
    if (e.kind == Kind::kField) {
      if (bool** member = std::get_if<bool*>(&e.field)) {
        **member = v;
        return Finish(true);
      }
    }
    return Finish(false);
  }

  bool number_integer(JSON::number_integer_t v) { return Number(v); }
  bool number_unsigned(JSON::number_unsigned_t v) {
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return Number(std::nullopt);
    }
    return Number(static_cast<int64_t>(v));
  }
  // A fraction, an exponent, or an integer beyond 64 bits.
  bool number_float(JSON::number_float_t, const JSON::string_t&) { return Number(std::nullopt); }

  bool string(JSON::string_t& v) {
    if (skipDepth_ > 0) return true;
    Expected e = Next();
    if (e.kind == Kind::kSkip) return Finish(true);
    if (e.kind == Kind::kText) {
      texts_->push_back(v);
      return Finish(true);
    }
    if (e.kind == Kind::kField) {
      // Copied, not moved: the copy is sized to the text, while the
      // parser's buffer keeps its room for the next one.
      if (std::string** member = std::get_if<std::string*>(&e.field)) {
        **member = v;
        return Finish(true);
      }
    }
    return Finish(false);
  }

  bool start_object(std::size_t) {
    if (AtDepthLimit()) return false;
    if (skipDepth_ > 0) {
      ++skipDepth_;
      return true;
    }
    Expected e = Next();
    switch (e.kind) {
      case Kind::kState:
      case Kind::kRepairs:
      case Kind::kOutbox:
        break;
      case Kind::kSettings:
        target().settings = Settings{};
        break;
      case Kind::kRepair:
        Empty(repair_);
        break;
      case Kind::kOutboxItem:
        item_ = OutboxItem{};
        break;
      case Kind::kCost:
        cost_ = &costs_->emplace_back();
        break;
      case Kind::kPayment:
        payment_ = &payments_->emplace_back();
        break;
      case Kind::kData:
      case Kind::kSkip:
        return Skip(true);
      default:
        return Skip(false);
    }
    return Open(e.kind);
  }

  bool start_array(std::size_t) {
    if (AtDepthLimit()) return false;
    if (skipDepth_ > 0) {
      ++skipDepth_;
      return true;
    }
    Expected e = Next();
    if (e.kind == Kind::kSkip) return Skip(true);
    if (e.kind == Kind::kField) {
      if (TextList** member = std::get_if<TextList*>(&e.field)) {
        texts_ = &(*member)->emplace();
        return Open(Kind::kTexts);
      }
      if (CostList** member = std::get_if<CostList*>(&e.field)) {
        costs_ = &(*member)->emplace();
        return Open(Kind::kCosts);
      }
      if (PaymentList** member = std::get_if<PaymentList*>(&e.field)) {
        payments_ = &(*member)->emplace();
        return Open(Kind::kPayments);
      }
    }
    return Skip(false);
  }

  bool key(JSON::string_t& k) {
    if (skipDepth_ > 0) return true;
    expected_ = MemberOf(frames_.back(), k);
    return true;
  }

  bool end_object() { return Close(); }
  bool end_array() { return Close(); }

 private:
  bool AtDepthLimit() const {
    return frames_.size() + static_cast<size_t>(skipDepth_) >= static_cast<size_t>(kMaxJSONDepth);
  }

  // What the value starting now is read as.
  Expected Next() const {
    if (frames_.empty()) return {root_};
    switch (frames_.back().kind) {
      case Kind::kTexts:
        return {Kind::kText};
      case Kind::kCosts:
        return {Kind::kCost};
      case Kind::kPayments:
        return {Kind::kPayment};
      default:
        return expected_;  // set by the member's key
    }
  }

  // What the member named `key` of `frame` is read as; notes the key in
  // the frame.
  Expected MemberOf(Frame& frame, const std::string& key) {
    frame.known = {};
    switch (frame.kind) {
      case Kind::kSettings:
        return RecordMember(target().settings, FieldsOf(target().settings), frame, key);
      case Kind::kRepair:
        return RecordMember(repair_, FieldsOf(repair_), frame, key);
      case Kind::kOutboxItem:
        // Older files give an entry the copy of its record and its
        // deleted flag: checked, not kept.
        if (key == "data") {
          frame.known = "data";
          return {Kind::kData};
        }
        if (key == "deleted") {
          frame.known = "deleted";
          return {Kind::kField, &discardedFlag_};
        }
        return RecordMember(item_, std::span(kOutboxItemFields), frame, key);
      case Kind::kCost:
        return RecordMember(*cost_, FieldsOf(*cost_), frame, key);
      case Kind::kPayment:
        return RecordMember(*payment_, FieldsOf(*payment_), frame, key);
      default:
        break;
    }
    frame.key = key;
    switch (frame.kind) {
      case Kind::kState:
        return StateMember(frame.key);
      case Kind::kRepairs:
        return {Kind::kRepair};
      case Kind::kOutbox:
        return {Kind::kOutboxItem};
      default:
        return {Kind::kSkip};  // lists have no keys
    }
  }

  // A top-level member, by the table of the state's fields. A later value
  // of a key of the document replaces an earlier one whole, so the maps
  // start afresh at their key.
  Expected StateMember(const std::string& key) {
    if (key == "n" && !whole_) return {Kind::kField, &change_.number};
    for (size_t row = 0; row < kStateFieldCount; ++row) {
      if (kStateFields[row].key != key) continue;
      change_.replaced |= StateFieldBit(row);
      return std::visit(
          [&](auto member) -> Expected {
            using T = std::remove_cvref_t<decltype(target().*member)>;
            if constexpr (std::is_same_v<T, Settings>) {
              return {Kind::kSettings, {}, row};
            } else if constexpr (std::is_same_v<T, RepairMap>) {
              ClearRepairs();
              return {Kind::kRepairs, {}, row};
            } else if constexpr (std::is_same_v<T, OutboxMap>) {
              ClearOutbox();
              return {Kind::kOutbox, {}, row};
            } else {
              return {Kind::kField, &(target().*member), row};
            }
          },
          kStateFields[row].member);
    }
    return {Kind::kSkip};
  }

  // Where the fields replaced whole go: the whole state being read, or the
  // change.
  State& target() { return whole_ ? *whole_ : change_.whole; }

  // The member of `record` named `key`, looked up from the row after the
  // previous key's, so keys in table order are found at once.
  template <typename Record>
  Expected RecordMember(Record& record, std::type_identity_t<std::span<const Field<Record>>> fields,
                        Frame& frame, const std::string& key) {
    for (size_t tried = 0; tried < fields.size(); ++tried) {
      size_t row = (frame.hint + tried) % fields.size();
      if (fields[row].key == key) {
        frame.hint = row + 1;
        frame.known = fields[row].key;
        return {Kind::kField, std::visit([&](auto member) -> FieldRef { return &(record.*member); },
                                         fields[row].member)};
      }
    }
    frame.key = key;
    return {Kind::kSkip};
  }

  // A number; `v` is none when it is not an exact 64-bit integer.
  bool Number(std::optional<int64_t> v) {
    if (skipDepth_ > 0) return true;
    Expected e = Next();
    if (e.kind == Kind::kSkip) return Finish(true);
    if (v && e.kind == Kind::kField) {
      if (int64_t** member = std::get_if<int64_t*>(&e.field)) {
        **member = *v;
        return Finish(true);
      }
      if (std::optional<int64_t>** member = std::get_if<std::optional<int64_t>*>(&e.field)) {
        **member = *v;
        return Finish(true);
      }
    }
    return Finish(false);
  }

  bool Open(Kind kind) {
    frames_.emplace_back(kind);
    return true;
  }

  // Skips an object or list whose content is not read, with `ok` as its
  // verdict.
  bool Skip(bool ok) {
    skipDepth_ = 1;
    skipOk_ = ok;
    return true;
  }

  bool Close() {
    if (skipDepth_ > 0) {
      --skipDepth_;
      return skipDepth_ > 0 || Finish(skipOk_);
    }
    Frame& frame = frames_.back();
    bool ok = !frame.bad && frame.badKeys.empty();
    Kind kind = frame.kind;
    frames_.pop_back();
    // A repair that is the whole document stays in repair_.
    if (kind == Kind::kRepair && !frames_.empty()) FileRepair(std::move(repair_));
    if (kind == Kind::kOutboxItem) KeepOutboxItem(std::move(item_));
    return Finish(ok);
  }

  // Records the verdict of the value just read with its object or list.
  bool Finish(bool ok) {
    if (frames_.empty()) {
      rootOk_ = ok;
      return true;
    }
    Frame& parent = frames_.back();
    if (IsList(parent.kind)) {
      parent.bad = parent.bad || !ok;
    } else if (!ok) {
      parent.badKeys.insert(parent.Name());
    } else if (!parent.badKeys.empty()) {
      parent.badKeys.erase(parent.Name());
    }
    return true;
  }

  void ClearRepairs() {
    if (whole_) {
      whole_->repairs.clear();
    } else {
      change_.repairs.clear();
      repairIndex_.clear();
    }
  }

  void ClearOutbox() {
    if (whole_) {
      whole_->outbox.clear();
    } else {
      change_.outbox.clear();
      outboxIndex_.clear();
    }
  }

  // Files a repair under the key of the map being read.
  void FileRepair(Repair&& repair) {
    const std::string& id = frames_.back().key;
    if (whole_) {
      // Kept as the store keeps it straight away, so the decoded records
      // of the whole list never exist at once. The key is the repair's
      // identity. The store writes ids in order: the end is the place to
      // try first.
      repair.id = id;
      whole_->repairs.insert_or_assign(whole_->repairs.end(), id, KeepRepair(repair, scratch_));
    } else {
      Put(change_.repairs, repairIndex_, id, std::move(repair));
    }
  }

  // Files an outbox entry; none: null in the document.
  void KeepOutboxItem(std::optional<OutboxItem>&& item) {
    const std::string& key = frames_.back().key;
    if (whole_) {
      whole_->outbox.insert_or_assign(whole_->outbox.end(), key,
                                      item ? std::move(*item) : OutboxItem{});
    } else {
      Put(change_.outbox, outboxIndex_, key, std::move(item));
    }
  }

  State* const whole_;
  const Kind root_;
  StateChange change_;
  std::unordered_map<std::string, size_t> repairIndex_, outboxIndex_;

  std::vector<Frame> frames_;
  Expected expected_{Kind::kSkip};
  int skipDepth_ = 0;  // open objects and lists inside a skipped value
  bool skipOk_ = true;
  bool rootOk_ = false;

  // The records being filled; the pointers lead into repair_ or change_.
  Repair repair_;
  std::string scratch_;  // a whole state's repairs are written here before they are kept
  OutboxItem item_;
  bool discardedFlag_ = false;
  std::vector<std::string>* texts_ = nullptr;
  std::vector<Cost>* costs_ = nullptr;
  Cost* cost_ = nullptr;
  std::vector<Payment>* payments_ = nullptr;
  Payment* payment_ = nullptr;
};

}  // namespace

std::optional<StateChange> DecodeStateChange(std::string_view json) {
  Decoder decoder(nullptr);
  if (!decoder.Run(json)) return std::nullopt;
  return std::move(decoder.change());
}

std::optional<Repair> DecodeRepair(std::string_view json) {
  Decoder decoder(nullptr, Kind::kRepair);
  if (!decoder.Run(json)) return std::nullopt;
  return std::move(decoder.repair());
}

std::optional<State> DecodeState(std::string_view json) {
  State state;
  Decoder decoder(&state);
  if (!decoder.Run(json)) return std::nullopt;
  return state;
}

}  // namespace quorel
