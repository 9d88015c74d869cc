// The owner's page served at "/": one HTML file with its style and script
// inside, built into the program. Read-only: it signs in with the account
// token (kept for the browser session only) and reads the owner's API.
#pragma once

#include <string_view>

namespace quorel::cloud {

std::string_view OwnerPage();

}  // namespace quorel::cloud
