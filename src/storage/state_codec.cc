// Writing the state and applying changes; see state_codec.h.
#include "storage/state_codec.h"

#include <type_traits>

#include "json/json_writer.h"

namespace quorel {
namespace {

// One overload per type a whole field may have; the visits below choose one by the member's type,
// so a new member type in StateMember will not compile until it has one here and in IsEmpty.
void AppendValue(std::string& out, const Settings& settings) { AppendSettings(out, settings); }
void AppendValue(std::string& out, int64_t number) { AppendJSONInt(out, number); }
void AppendValue(std::string& out, const std::string& text) { AppendJSONString(out, text); }

// Settings never count as empty, so they are always written; a number counts as empty only at 0.
bool IsEmpty(const Settings&) { return false; }
bool IsEmpty(int64_t number) { return number == 0; }
bool IsEmpty(const std::string& text) { return text.empty(); }

// What the fields of each member type take in a snapshot, beyond their key.
size_t SizeOf(const std::string& text) { return text.size() + 2; }
// Only a size estimate for reserving: numbers and settings guess 32 bytes. A text's escapes can
// run past its size + 2 quotes, and then the string simply grows.
template <typename T>
size_t SizeOf(const T&) {
  return 32;
}

}  // namespace

// Writes nothing for a collection row, so the caller must pass a row whose whole() is true.
void AppendWholeField(std::string& out, const StateField& field, const State& state) {
  std::visit(
      [&](auto member) {
        using T = std::remove_cvref_t<decltype(state.*member)>;
        if constexpr (!std::is_same_v<T, RepairMap> && !std::is_same_v<T, OutboxMap>) {
          AppendValue(out, state.*member);
        }
      },
      field.member);
}

StateCapture CaptureState(const State& state) {
  StateCapture c;
  // Every bit is set, but CopyWholeFields skips collection rows, so c.whole's repairs and outbox
  // stay empty.
  CopyWholeFields(c.whole, state, ~StateFieldSet{0});
  c.repairs.reserve(state.repairs.size());
  // Only the shared full text is taken, not Shown(), so the snapshot keeps passcodes without
  // copying any text.
  for (const auto& [id, kept] : state.repairs) c.repairs.emplace_back(id, kept.json);
  c.outbox.assign(state.outbox.begin(), state.outbox.end());
  return c;
}

std::string StateJSON(const StateCapture& c) {
  // Sized whole beforehand: growing a text of megabytes would copy it again.
  size_t size = 256;
  for (const StateField& field : kStateFields) {
    // Each key adds 4 for its quotes, colon and comma; "seq" adds 3 + 4 + 32.
    size += field.key.size() + 4;
    std::visit(
        [&](auto member) {
          using T = std::remove_cvref_t<decltype(c.whole.*member)>;
          if constexpr (!std::is_same_v<T, RepairMap> && !std::is_same_v<T, OutboxMap>) {
            size += SizeOf(c.whole.*member);
          }
        },
        field.member);
  }
  for (const auto& [id, json] : c.repairs) size += id.size() + json->size() + 4;
  for (const auto& [key, item] : c.outbox) {
    size += key.size() + item.kind.size() + item.localId.size() + 32;
  }
  std::string out;
  out.reserve(size);
  out.push_back('{');
  for (const StateField& field : kStateFields) {
    std::visit(
        [&](auto member) {
          using T = std::remove_cvref_t<decltype(c.whole.*member)>;
          if constexpr (!std::is_same_v<T, RepairMap> && !std::is_same_v<T, OutboxMap>) {
            // Only whole fields can be left out; repairs and outbox are always written, as {} when
            // empty.
            if (field.leftOutWhenEmpty() && IsEmpty(c.whole.*member)) return;
          }
          // Anything past the opening brace means an earlier field was written and needs a comma.
          if (out.size() > 1) out.push_back(',');
          AppendJSONString(out, field.key);
          out.push_back(':');
          if constexpr (std::is_same_v<T, RepairMap>) {
            out.push_back('{');
            for (const auto& [id, json] : c.repairs) {
              if (out.back() != '{') out.push_back(',');
              AppendJSONString(out, id);
              out.push_back(':');
              out.append(*json);
            }
            out.push_back('}');
          } else if constexpr (std::is_same_v<T, OutboxMap>) {
            out.push_back('{');
            for (const auto& [key, item] : c.outbox) {
              if (out.back() != '{') out.push_back(',');
              AppendJSONString(out, key);
              out.push_back(':');
              AppendOutboxItem(out, item);
            }
            out.push_back('}');
          } else {
            AppendValue(out, c.whole.*member);
          }
        },
        field.member);
  }
  out.push_back('}');
  return out;
}

void ApplyChange(State& state, StateChange&& change) {
  MoveWholeFields(state, std::move(change.whole), change.replaced);
  for (auto& [id, repair] : change.repairs) {
    repair.id = id;  // where a repair is filed is its identity
    // The repair is re-encoded and replaces any kept one whole.
    state.repairs.insert_or_assign(id, KeepRepair(repair));
  }
  for (auto& [key, item] : change.outbox) {
    // An empty entry stands for null in the record and removes the key; a key that is not there is
    // left alone.
    if (item) {
      state.outbox.insert_or_assign(key, std::move(*item));
    } else {
      state.outbox.erase(key);
    }
  }
}

}  // namespace quorel
