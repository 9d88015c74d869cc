// The owner's page served at "/": one HTML file with its style and script
// inside, built into the program. Read-only: it signs in with the account
// token (kept for the browser session only) and reads the owner's API.
// Its one import, the statuses' names, comes from the till's page files.
#pragma once

#include <string_view>

namespace quorel::cloud {

std::string_view OwnerPage();

// The module that names each repair status in French and Arabic, the one
// the till's own page uses; the owner page imports it from "/status-names.js".
std::string_view StatusNamesModule();

}  // namespace quorel::cloud
