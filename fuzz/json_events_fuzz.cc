// Fuzz target: the store's own JSON reader, which reads the state file and
// every kept repair, against nlohmann's strict reader that it stands in
// for. On any text both give the same events and the same verdict.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "json/json_event_log.h"
#include "json/json_events.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  quorel::EventLog ours, theirs;
  const bool oursRead = quorel::ReadJSONEvents(text, ours);
  const bool theirsRead = quorel::ReadWithNlohmann(text, theirs);
  if (oursRead != theirsRead || ours.log != theirs.log) {
    std::fprintf(stderr, "verdicts %d %d\nours:\n%s\nnlohmann:\n%s\n", oursRead, theirsRead,
                 ours.log.c_str(), theirs.log.c_str());
    std::abort();
  }
  return 0;
}
