// AppWindow: the till's desktop window, a web view showing the local page.
//
// The window is made by a separately loaded module, so that a machine
// without the web view library still starts far enough to say what is
// missing. Main thread only; Run returns once the user closes the window.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace quorel {

struct WindowOptions {
  std::string title = "Quorel Repair";
  int width = 1366;
  int height = 820;
  std::string userDataFolder;  // the web view's profile: cache, local storage
  std::string origin;          // links outside it open outside the window
  // The shop's language ("fr", "ar"), asked each time the window shows a
  // text of its own; French when unset, empty or unknown.
  std::function<std::string()> language;
};

class AppWindow {
 public:
  virtual ~AppWindow() = default;
  virtual void Navigate(const std::string& url) = 0;
  virtual void Maximize() = 0;
  // De-iconifies and presents the window.
  virtual void Raise() = 0;
  // Calls `onReadable` on the main loop whenever `fd` can be read.
  virtual void WatchFd(int fd, std::function<void()> onReadable) = 0;
  // Runs the window's loop until it is closed (or SIGINT/SIGTERM arrives).
  virtual void Run() = 0;
};

// The module's entry point: a window, or null when the web view cannot be
// created.
using CreateWindowFn = AppWindow* (*)(const WindowOptions&);
inline constexpr char kCreateWindowSymbol[] = "quorel_create_window";

// Loads the window module from beside the executable (or its lib folder when
// installed). Null when it, or the web view library, cannot be loaded;
// `failure` then receives the error box's text: what is missing and where
// it was looked for.
CreateWindowFn LoadWindowModule(std::string* failure);

// The window module's file name.
inline constexpr char kWindowModuleName[] = "quorel-window.so";

// The error box's text when the window cannot be created: which component
// is missing on this platform and how to install it.
extern const char kMissingWebView[];

}  // namespace quorel
