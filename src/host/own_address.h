// Which addresses the window keeps for itself: those of the till's own
// origin (the local server's scheme, host and port), a blob made by the page
// included. Other addresses of a few kinds ("tel:" and "sms:" among them) are handed to
// the system; the rest, which could name a program or a file, go nowhere.
// Pure; thread-safe.
#pragma once

#include <string>

namespace quorel {

// True when `target` lies in `origin` (for instance "http://127.0.0.1:43817",
// no final slash): the origin must be followed by the end, "/", "?" or "#",
// so that a longer port or "origin@elsewhere" does not pass.
bool IsOwnAddress(const std::string& origin, const std::string& target);

// True for an address the system's handler may open: a web page (http,
// https, WhatsApp's wa.me among them), a phone number (tel), a text message
// (sms) or a mail (mailto). Schemes are matched
// without regard to case.
bool OpensOutside(const std::string& target);

}  // namespace quorel
