// The page's boxes as an in-memory dialog; see windows_page_dialog.h.
#include "host/windows_page_dialog.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/windows_api.h"

namespace quorel::win {
namespace {

constexpr WORD kMessageId = 100;
constexpr WORD kInputId = 101;
// Predefined system class atoms for button, edit and static, written as 0xFFFF followed by the
// atom in each item.
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kEditClass = 0x0081;
constexpr WORD kStaticClass = 0x0082;
constexpr wchar_t kCaption[] = L"Quorel Repair";
// The message's width, in dialog units.
constexpr int kTextWidth = 240;

// A dialog template (DLGTEMPLATE followed by its items) written word by word.
class Template {
 public:
  // Writes the DLGTEMPLATE header; `items` must match the number of Item calls that follow.
  void Dialog(DWORD style, DWORD exStyle, WORD items) {
    Long(style);
    Long(exStyle);
    words_.push_back(items);
    for (int i = 0; i < 4; ++i) words_.push_back(0);  // placed in WM_INITDIALOG
    words_.push_back(0);                              // no menu
    words_.push_back(0);                              // the standard class
    Text(kCaption);
    words_.push_back(9);  // DS_SETFONT: point size, then the face
    Text(L"Segoe UI");
  }
  void Item(WORD atom, WORD id, DWORD style, DWORD exStyle, std::wstring_view text) {
    // Counted in words from the start of the buffer, so an odd count means the next item would
    // fall mid-DWORD.
    if (words_.size() % 2) words_.push_back(0);  // items start on a DWORD
    Long(style | WS_CHILD | WS_VISIBLE);
    Long(exStyle);
    for (int i = 0; i < 4; ++i) words_.push_back(0);
    words_.push_back(id);
    words_.push_back(0xFFFF);
    words_.push_back(atom);
    Text(text);
    words_.push_back(0);  // no creation data
  }
  // Points into words_, so it is valid only while this Template lives and no more items are added.
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void Long(DWORD value) {
    words_.push_back(LOWORD(value));
    words_.push_back(HIWORD(value));
  }
  void Text(std::wstring_view text) {
    words_.insert(words_.end(), text.begin(), text.end());
    words_.push_back(0);
  }
  std::vector<WORD> words_;
};

// Handed to the dialog as its creation parameter and kept in DWLP_USER; it lives on
// ShowPageDialog's stack for the whole modal call.
struct Shown {
  const PageDialog& dialog;
  const WindowTexts& texts;
};

// MapDialogRect scales dialog units by the dialog's font; the rectangle's right gives a width, its
// bottom a height.
int Pixels(HWND dialog, int units, bool across) {
  RECT r = {0, 0, units, units};
  MapDialogRect(dialog, &r);
  return across ? r.right : r.bottom;
}

// Sizes the message to its text, places the field and the buttons under it,
// fits the dialog around them and centres it over its owner.
void Layout(HWND dialog, const Shown& shown) {
  const int margin = Pixels(dialog, 7, true);
  const int gap = Pixels(dialog, 4, true);
  const int textWidth = Pixels(dialog, kTextWidth, true);
  const int buttonWidth = Pixels(dialog, 50, true);
  const int rowHeight = Pixels(dialog, 14, false);

  HWND message = GetDlgItem(dialog, kMessageId);
  // With DT_CALCRECT the width stays fixed, the text is wrapped into it, and bottom receives the
  // height needed.
  RECT text = {0, 0, textWidth, 0};
  HDC dc = GetDC(message);
  // Measured in the dialog's font, which the static control draws with; the old font goes back
  // before the DC is released.
  HGDIOBJ font =
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(dialog, WM_GETFONT, 0, 0)));
  DrawTextW(dc, shown.dialog.message.c_str(), -1, &text,
            DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS);
  SelectObject(dc, font);
  ReleaseDC(message, dc);
  const int textHeight = std::max<int>(text.bottom, Pixels(dialog, 8, false));

  int y = margin;
  MoveWindow(message, margin, y, textWidth, textHeight, FALSE);
  y += textHeight + margin;
  if (shown.dialog.input) {
    MoveWindow(GetDlgItem(dialog, kInputId), margin, y, textWidth, rowHeight, FALSE);
    y += rowHeight + margin;
  }
  // Buttons are right-aligned: with margin 7, text 240 and buttons 50 (in dialog units) Cancel
  // starts at 197 and OK at 197 - 54 = 143; without Cancel, OK takes 197.
  int x = margin + textWidth - buttonWidth;
  if (shown.dialog.asks) {
    MoveWindow(GetDlgItem(dialog, IDCANCEL), x, y, buttonWidth, rowHeight, FALSE);
    x -= buttonWidth + gap;
  }
  MoveWindow(GetDlgItem(dialog, IDOK), x, y, buttonWidth, rowHeight, FALSE);
  y += rowHeight + margin;

  // The client area is the content plus margins; AdjustWindowRectEx grows it by the caption and
  // borders.
  RECT frame = {0, 0, margin + textWidth + margin, y};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  RECT area;
  HWND owner = GetWindow(dialog, GW_OWNER);
  // Centred over the owner, or over the work area when there is none.
  if (!owner || !GetWindowRect(owner, &area)) SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  SetWindowPos(dialog, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, width, height, SWP_NOZORDER);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      const Shown& shown = *reinterpret_cast<const Shown*>(lParam);
      SetDlgItemTextW(dialog, kMessageId, shown.dialog.message.c_str());
      Layout(dialog, shown);
      if (!shown.dialog.input) return TRUE;  // focus on the default button
      SetDlgItemTextW(dialog, kInputId, shown.dialog.input->c_str());
      // The suggested text is selected whole, so typing replaces it.
      SendDlgItemMessageW(dialog, kInputId, EM_SETSEL, 0, -1);
      SetFocus(GetDlgItem(dialog, kInputId));
      // FALSE because the focus was set here; TRUE would move it off the field.
      return FALSE;
    }
    case WM_COMMAND: {
      const WORD id = LOWORD(wParam);
      // Escape and the close box arrive as IDCANCEL; other commands, such as the field's
      // notifications, are left alone.
      if (id != IDOK && id != IDCANCEL) return FALSE;
      const auto& shown = *reinterpret_cast<const Shown*>(GetWindowLongPtrW(dialog, DWLP_USER));
      if (id == IDOK && shown.dialog.input) {
        HWND field = GetDlgItem(dialog, kInputId);
        // One more character for the terminator, then cut to what was copied.
        std::wstring typed(static_cast<size_t>(GetWindowTextLengthW(field)) + 1, L'\0');
        typed.resize(static_cast<size_t>(
            GetWindowTextW(field, typed.data(), static_cast<int>(typed.size()))));
        *shown.dialog.input = typed;
      }
      EndDialog(dialog, id);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

bool ShowPageDialog(HWND owner, const PageDialog& dialog, const WindowTexts& texts) {
  // The frame's layout is mirrored for right-to-left, while only the text items get right-to-left
  // reading.
  const DWORD mirrored = dialog.rightToLeft ? WS_EX_LAYOUTRTL : 0;
  const DWORD reading = dialog.rightToLeft ? WS_EX_RTLREADING : 0;
  Template form;
  form.Dialog(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU, mirrored,
              static_cast<WORD>(2 + (dialog.asks ? 1 : 0) + (dialog.input ? 1 : 0)));
  form.Item(kStaticClass, kMessageId, SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, reading, L"");
  if (dialog.input) {
    form.Item(kEditClass, kInputId, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, reading, L"");
  }
  form.Item(kButtonClass, IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, Utf16(texts.ok));
  if (dialog.asks) {
    form.Item(kButtonClass, IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 0, Utf16(texts.cancel));
  }
  Shown shown{dialog, texts};
  // Runs its own modal loop until EndDialog; a failure returns -1, which counts as not OK.
  return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), form.get(), owner, DialogProc,
                                 reinterpret_cast<LPARAM>(&shown)) == IDOK;
}

}  // namespace quorel::win
