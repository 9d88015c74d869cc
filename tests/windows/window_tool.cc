// A Windows-side helper for the tests under Wine, which can read what X
// tools cannot: the texts inside a window.
//
//   window_tool texts TITLE
//     Prints the class and caption of the top-level window titled TITLE,
//     then one line per child window: "child", its class and its text, tab
//     separated, line feeds written as "\n". Exit status 1 when no such
//     window exists.
//   window_tool dialog alert|confirm|prompt LANGUAGE MESSAGE [DEFAULT]
//     Shows the page's box as the window shows it and prints "ok" followed
//     by a tab and the text typed (prompt), or "cancel", once dismissed.
#include <cstdio>
#include <string>
#include <vector>

#include "host/window_texts.h"
#include "host/windows_page_dialog.h"
#include "platform/windows_api.h"

namespace {

using quorel::win::Utf16;
using quorel::win::Utf8;

std::string Escaped(const std::wstring& text) {
  std::string out;
  for (char c : Utf8(text)) {
    if (c == '\n') {
      out += "\\n";
    } else if (c != '\r') {
      out += c;
    }
  }
  return out;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

// Asked of the window itself: GetWindowTextW from another process reads only
// the text a control was created with, not what an edit field holds now.
std::wstring TextOf(HWND window) {
  LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(
      SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
  return text;
}

BOOL CALLBACK PrintChild(HWND child, LPARAM) {
  std::printf("child\t%s\t%s\n", Escaped(ClassOf(child)).c_str(), Escaped(TextOf(child)).c_str());
  return TRUE;
}

int Texts(const std::string& title) {
  HWND window = FindWindowW(nullptr, Utf16(title).c_str());
  if (!window) return 1;
  std::printf("class\t%s\n", Escaped(ClassOf(window)).c_str());
  std::printf("caption\t%s\n", Escaped(TextOf(window)).c_str());
  EnumChildWindows(window, PrintChild, 0);
  return 0;
}

int Dialog(const std::string& kind, const std::string& language, const std::string& message,
           const std::string& suggested) {
  std::wstring typed = Utf16(suggested);
  quorel::win::PageDialog dialog;
  dialog.message = Utf16(message);
  dialog.asks = kind != "alert";
  dialog.input = kind == "prompt" ? &typed : nullptr;
  dialog.rightToLeft = language == "ar";
  if (quorel::win::ShowPageDialog(nullptr, dialog, quorel::WindowTextsFor(language))) {
    std::printf("ok\t%s\n", Escaped(typed).c_str());
  } else {
    std::printf("cancel\n");
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(Utf8(argv[i]));
  int status = 2;
  if (args.size() == 2 && args[0] == "texts") status = Texts(args[1]);
  if ((args.size() == 4 || args.size() == 5) && args[0] == "dialog") {
    status = Dialog(args[1], args[2], args[3], args.size() == 5 ? args[4] : "");
  }
  std::fflush(stdout);
  return status;
}
