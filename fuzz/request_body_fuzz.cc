// Fuzz target: request bodies. Whatever arrives, the readers give a record
// and never fail; the record written back as JSON reads back to the same
// record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "model/repair_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  quorel::Repair repair = quorel::ReadRepairBody(body);
  std::string written = quorel::RepairJSON(repair);
  if (quorel::RepairJSON(quorel::ReadRepairBody(written)) != written) std::abort();

  quorel::Settings settings = quorel::ReadSettingsBody(body);
  std::string settingsJSON = quorel::SettingsJSON(settings);
  if (quorel::SettingsJSON(quorel::ReadSettingsBody(settingsJSON)) != settingsJSON) std::abort();

  quorel::ApplyPatch(repair, quorel::ReadPatchBody(body));
  quorel::ApplyStatus(repair, quorel::ReadStatusBody(body), "2026-12-15T10:00:00Z");
  quorel::ApplyPayment(repair, quorel::ReadPaymentBody(body).change, "2026-12-15T10:00:00Z",
                       [] { return std::string("r_1"); });
  quorel::ApplyCost(repair, quorel::ReadCostBody(body), "r_2", "2026-12-15T10:00:00Z");
  return 0;
}
