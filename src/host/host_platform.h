// The host's few dealings with the operating system that differ between
// Linux and Windows, beside the single instance, the error box and the
// window: whether a display is named, how a headless run is stopped, DPI
// awareness, and the temporary folder. One implementation per platform, chosen at build
// time. Main thread only.
#pragma once

#include <string>

namespace quorel {

// Prepares for stop requests before any thread starts (Linux: blocks SIGINT
// and SIGTERM so every thread inherits the mask, ignores SIGPIPE; Windows:
// a console control handler).
void PrepareStopRequests();
// Joins the console the program was started from, when there is one, so
// that what it prints next and Ctrl+C reach it (Windows: a GUI-subsystem
// program has none of its own; standard streams the caller redirected stay
// as they are). Nothing on Linux.
void JoinConsole();
// Waits for a stop request: SIGINT or SIGTERM on Linux, a console control
// event on Windows (where ending the process also stops it).
void WaitForStopRequest();

// True when the session names no display a window could open on (Linux:
// neither DISPLAY nor WAYLAND_DISPLAY); never on Windows.
bool NoDisplayNamed();

// Per-monitor DPI awareness where the system offers it (Windows); nothing on
// Linux, where GTK scales by itself.
void BecomeDpiAware();

// The system's temporary folder.
std::string TempFolder();

}  // namespace quorel
