// The window's icon, drawn from the built-in emblem at the sizes a desktop
// asks for. Main thread only (GTK).
#pragma once

#include <glib.h>

namespace quorel {

// Pixbufs of the icon at 256, 128, 64, 48, 32 and 16 pixels; the caller
// frees the list and unrefs its pixbufs.
GList* WindowIcons();

}  // namespace quorel
