// The JSON API's routing, independent of the HTTP library.
//
// RouteApi maps one request (method, path after "/api/", body) onto store
// operations and returns the answer to write. Every answer is status 200,
// 404, 400 for a payment whose method or note is refused, or 503 for a
// change that could not be saved (and so was not made),
// with a JSON body (the shop data routes add theirs, and one file
// download); `startsSync` marks the changes after whose answer a sync
// run is asked for. Thread-safe: the store does the locking.
#pragma once

#include <string>
#include <string_view>

#include "store/store.h"
#include "sync/sync_status.h"

namespace quorel {

struct ApiAnswer {
  int status = 200;
  std::string json;
  bool startsSync = false;
  // A file to download instead of JSON, when `fileName` is not empty: its
  // bytes are `file`.
  std::string fileName{};
  std::string file{};
};

// `rest` is the percent-decoded path with "/api/" removed.
ApiAnswer RouteApi(Store& store, const SyncStatus& syncStatus, std::string_view method,
                   std::string_view rest, std::string_view body);

// The requests under "/api/repairs/": `rest` is the text after that prefix.
ApiAnswer repairByID(Store& store, std::string_view method, std::string_view rest,
                     std::string_view body);

// The error body for unknown paths, methods and repairs.
inline constexpr std::string_view kNotFoundJSON = "{\"error\":\"NOT_FOUND\"}";
// The error body for a change that the state file could not keep.
inline constexpr std::string_view kNotSavedJSON = "{\"error\":\"NOT_SAVED\"}";

}  // namespace quorel
