// The page's alert, confirmation and text-prompt boxes on Windows, titled
// "Quorel Repair" and with the till's own button texts instead of the web
// view's. A modal dialog built in memory (no resource needed). Main thread
// only: it runs its own message loop until dismissed.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "host/window_texts.h"

namespace quorel::win {

struct PageDialog {
  std::wstring message;
  bool asks = false;              // a Cancel button beside OK (confirm, prompt)
  std::wstring* input = nullptr;  // a text field starting with *input (prompt)
  bool rightToLeft = false;       // Arabic: the layout mirrored
};

// Shows the dialog over `owner` (may be null) and returns true when the user
// chose OK; then *input holds the text typed. Escape and the close box count
// as Cancel.
bool ShowPageDialog(HWND owner, const PageDialog& dialog, const WindowTexts& texts);

}  // namespace quorel::win
