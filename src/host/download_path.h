// Where a download started by the page is saved: in the given folder under
// its own name, or with " (1)", " (2)"... before the extension when that name
// is taken, so an earlier file is never overwritten. Paths and names are
// UTF-8 on every platform. Thread-safe.
#pragma once

#include <string>

namespace quorel {

std::string FreeDownloadPath(const std::string& folder, const std::string& name);

}  // namespace quorel
