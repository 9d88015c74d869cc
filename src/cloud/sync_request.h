// Reading the bodies of the tills' requests: a push of changes and a pull.
//
// A push is read in one pass over its text, without building it as a
// tree: a till's first push may hold a whole shop (100k repairs, some
// 60 MB). Each change's record is kept as compact JSON written by the
// program's own writer, its keys in the order they came, so a pull gives
// back what the till sent.
//
// The reading is strict: a body that is not one JSON object, a known key
// with a value of the wrong type, a change without its kind or local id, a
// text holding a control character where it names something (kind, local
// id, fingerprint, token), or nesting deeper than kMaxJSONDepth, and the
// body is refused (the reader gives none). Unknown keys are passed over;
// a key given twice takes its later value. Thread-safe: no shared state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorel::cloud {

// Limits on the names a change carries, which become database keys.
inline constexpr size_t kMaxNameBytes = 200;

struct IncomingChange {
  std::string kind;
  std::string localId;
  std::string data;  // the record, compact JSON; "null" when absent
  bool deleted = false;
};

struct PushRequest {
  std::string token;
  std::string fingerprint;
  std::string since;
  std::vector<IncomingChange> changes;
};

struct PullRequest {
  std::string token;
  std::string fingerprint;
  std::string from;
};

std::optional<PushRequest> ReadPushRequest(std::string_view body);
std::optional<PullRequest> ReadPullRequest(std::string_view body);

}  // namespace quorel::cloud
