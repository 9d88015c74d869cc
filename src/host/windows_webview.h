// The till's window on Windows: a top-level window hosting a Microsoft Edge
// WebView2 control, through the WebView2 SDK's loader (WebView2Loader.dll),
// which ships beside the program and is loaded from its folder by name the
// first time it is asked for.
//
// Main thread only: the window's thread initialises COM in the
// single-threaded apartment, and every WebView2 call and event happens on it.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <WebView2.h>

#include "host/app_window.h"

namespace quorel::win {

using CreateEnvironmentFn = decltype(&CreateCoreWebView2EnvironmentWithOptions);

// The loader's CreateCoreWebView2EnvironmentWithOptions, or null when
// WebView2Loader.dll is not beside the program or lacks it. Looked up once.
CreateEnvironmentFn WebView2Environment();

// The window, shown at its normal size with the control ready to navigate;
// null when the control cannot be created, in particular when no WebView2
// runtime is installed: then no window was ever shown.
AppWindow* CreateWebViewWindow(const WindowOptions& options);

}  // namespace quorel::win
