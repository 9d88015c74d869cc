// Fuzz target: the cloud service's answer. Any bytes give an answer or a
// refusal, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sync/sync_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quorel::ReadSyncAnswer(std::string_view(reinterpret_cast<const char*>(data), size));
  quorel::TokenMayTravelTo(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
