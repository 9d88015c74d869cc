// Error messages of the host: a modal dialog when a display is available,
// and always the same text on standard error. Main thread only.
#pragma once

#include <string>

namespace quorel {

// Opens the display for the windowed run; false when there is none.
bool OpenDisplay();

// Shows `text` as an error (dialog titled "Quorel Repair" when the display is
// open) and returns once the user dismissed it.
void ShowFatalError(const std::string& text);

}  // namespace quorel
