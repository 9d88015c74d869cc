// Keeping repairs as their JSON, copying the state's fields, and the running
// number raised past the references; see state.h.
#include "storage/state.h"

#include <algorithm>
#include <type_traits>

#include "json/json_writer.h"
#include "model/repair_rules.h"
#include "model/vocabulary.h"
#include "storage/state_decoder.h"

namespace quorel {

KeptRepair KeepRepair(const Repair& repair, std::string& scratch) {
  scratch.clear();
  AppendRepair(scratch, repair);
  // A copy is allocated at its length; the scratch buffer keeps its room.
  KeptRepair kept{std::make_shared<const std::string>(scratch), nullptr, repair.createdAt,
                  ReferenceNumber(repair.reference), repair.deleted};
  if (!repair.passcode.empty()) {
    Repair shown = repair;
    shown.passcode.clear();
    kept.shownJSON = std::make_shared<const std::string>(RepairJSON(shown));
  }
  return kept;
}

KeptRepair KeepRepair(const Repair& repair) {
  std::string scratch;
  scratch.reserve(1024);
  return KeepRepair(repair, scratch);
}

Repair DecodeKept(const KeptRepair& kept) {
  // The kept text is the writer's own: it always decodes.
  return DecodeRepair(*kept.json).value_or(Repair());
}

void RaiseSeqPastReferences(State& state) {
  std::string prefix(state.settings.refPrefix.empty() ? kDefaultReferencePrefix
                                                      : state.settings.refPrefix);
  prefix.push_back('-');
  for (const auto& [id, kept] : state.repairs) {
    // The kept number is the reference's: only a repair whose number the
    // next reference would not pass is read whole, for its prefix.
    if (kept.number - kReferenceNumberBase <= state.seq) continue;
    const std::string reference = DecodeKept(kept).reference;
    const std::string_view digits =
        std::string_view(reference).substr(std::min(prefix.size(), reference.size()));
    if (reference.starts_with(prefix) && !digits.empty() &&
        digits.find_first_not_of("0123456789") == std::string_view::npos) {
      state.seq = kept.number - kReferenceNumberBase;
    }
  }
}

namespace {

template <typename From>
void TransferWholeFields(State& to, From&& from, StateFieldSet fields) {
  for (size_t row = 0; row < kStateFieldCount; ++row) {
    if (!(fields & StateFieldBit(row)) || !kStateFields[row].whole()) continue;
    std::visit(
        [&](auto member) {
          using T = std::remove_cvref_t<decltype(to.*member)>;
          if constexpr (!std::is_same_v<T, RepairMap> && !std::is_same_v<T, OutboxMap>) {
            to.*member = std::forward<From>(from).*member;
          }
        },
        kStateFields[row].member);
  }
}

}  // namespace

void CopyWholeFields(State& to, const State& from, StateFieldSet fields) {
  TransferWholeFields(to, from, fields);
}

void MoveWholeFields(State& to, State&& from, StateFieldSet fields) {
  TransferWholeFields(to, std::move(from), fields);
}

}  // namespace quorel
