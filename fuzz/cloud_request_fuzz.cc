// Fuzz target: the bodies the cloud service reads from tills. Whatever
// arrives, the reader gives a push or none without failing; each record it
// keeps is valid JSON, and a push written back from what was read reads
// back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cloud/sync_request.h"
#include "json/json_reader.h"
#include "json/json_writer.h"

namespace {

std::string Written(const quorel::cloud::PushRequest& push) {
  std::string body = "{\"changes\":[";
  for (size_t i = 0; i < push.changes.size(); ++i) {
    const quorel::cloud::IncomingChange& change = push.changes[i];
    if (i > 0) body.push_back(',');
    body.append("{\"kind\":");
    quorel::AppendJSONString(body, change.kind);
    body.append(",\"localId\":");
    quorel::AppendJSONString(body, change.localId);
    body.append(",\"data\":").append(change.data).append(",\"deleted\":");
    quorel::AppendJSONBool(body, change.deleted);
    body.push_back('}');
  }
  body.append("],\"fingerprint\":");
  quorel::AppendJSONString(body, push.fingerprint);
  body.append(",\"since\":");
  quorel::AppendJSONString(body, push.since);
  body.append(",\"token\":");
  quorel::AppendJSONString(body, push.token);
  body.push_back('}');
  return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  quorel::cloud::ReadPullRequest(body);
  std::optional<quorel::cloud::PushRequest> push = quorel::cloud::ReadPushRequest(body);
  if (!push) return 0;
  for (const quorel::cloud::IncomingChange& change : push->changes) {
    if (!quorel::ParseFirstValue(change.data)) std::abort();
  }
  const std::string written = Written(*push);
  std::optional<quorel::cloud::PushRequest> again = quorel::cloud::ReadPushRequest(written);
  if (!again || Written(*again) != written) std::abort();
  return 0;
}
