// The WebView2 window; see windows_webview.h.
//
// The environment is created first, without any window, so that a machine
// without the runtime shows no window at all before the box that says so.
// Then the top-level window opens at its size and the control is created in
// it; both waits pump the thread's messages, through which the SDK delivers
// its completions. The window keeps its own title whatever the page sets
// (nothing here copies the page's title), the control has no default
// context menu, no developer tools and no built-in script boxes, and it
// takes the keyboard focus whenever the window becomes active.
#include <shlobj.h>

#include <deque>
#include <memory>
#include <string>

#include "host/download_path.h"
#include "host/own_address.h"
#include "host/window_texts.h"
#include "host/windows_com.h"
#include "host/windows_page_dialog.h"
#include "host/windows_webview.h"
#include "host/windows_window_class.h"
#include "platform/windows_api.h"

namespace quorel::win {
namespace {

// Posted to the window to show a page's box outside the SDK's event.
constexpr UINT kShowPageDialog = WM_APP + 1;
// The program's icon group.
constexpr WORD kIconResource = 1;

#define USER(fn) QUOREL_WINAPI(L"user32.dll", fn)

// The message a second copy posts to bring this window to the front.
UINT RaiseMessage() {
  static const UINT message = RegisterWindowMessageW(kRaiseMessageName);
  return message;
}

// A text the SDK allocated, taken over and freed.
std::string Take(LPWSTR text) {
  std::string out = text ? Utf8(text) : "";
  CoTaskMemFree(text);
  return out;
}

// Waits, serving the thread's messages, until `done`; false when the
// thread is asked to quit first (the request is kept for the caller's loop).
template <typename Done>
bool PumpUntil(const Done& done) {
  MSG msg;
  while (!done()) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
    if (got <= 0) return false;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

// The user's Downloads folder, created when missing.
std::string DownloadsFolder() {
  PWSTR path = nullptr;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_CREATE, nullptr, &path))) {
    folder = Utf8(path);
  }
  CoTaskMemFree(path);
  return folder;
}

// A page's box waiting to be shown, with the deferral that holds the page.
struct PendingDialog {
  ComPtr<ICoreWebView2ScriptDialogOpeningEventArgs> args;
  ComPtr<ICoreWebView2Deferral> deferral;
};

class WebViewWindow final : public AppWindow {
 public:
  WebViewWindow(const WindowOptions& options)
      : origin_(options.origin), language_(options.language) {}

  ~WebViewWindow() override {
    if (window_ && !closed_) DestroyWindow(window_);
  }

  bool Create(const WindowOptions& options) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CreateEnvironmentFn createEnvironment = WebView2Environment();
    if (!createEnvironment) return false;

    // The completions may arrive after a failed wait has returned: what they
    // fill outlives this call.
    struct Environment {
      bool done = false;
      ComPtr<ICoreWebView2Environment> value;
    };
    auto environment = std::make_shared<Environment>();
    std::wstring folder = Utf16(options.userDataFolder);
    for (wchar_t& c : folder) {
      if (c == L'/') c = L'\\';
    }
    HRESULT started = WithHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [environment](HRESULT result, ICoreWebView2Environment* created) {
          if (SUCCEEDED(result)) environment->value.share(created);
          environment->done = true;
          return S_OK;
        },
        [&](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
          return createEnvironment(nullptr, folder.c_str(), nullptr, handler);
        });
    if (FAILED(started) || !PumpUntil([&] { return environment->done; }) || !environment->value) {
      return false;
    }

    if (!OpenWindow(options)) return false;

    struct Controller {
      bool done = false;
      ComPtr<ICoreWebView2Controller> value;
    };
    auto controller = std::make_shared<Controller>();
    HRESULT asked = WithHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [controller](HRESULT result, ICoreWebView2Controller* created) {
          if (SUCCEEDED(result)) controller->value.share(created);
          controller->done = true;
          return S_OK;
        },
        [&](ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
          return environment->value->CreateCoreWebView2Controller(window_, handler);
        });
    if (FAILED(asked) || !PumpUntil([&] { return controller->done; }) || closed_ ||
        !controller->value) {
      return false;
    }
    controller_.share(controller->value.get());
    if (FAILED(controller_->get_CoreWebView2(view_.put())) || !view_) return false;
    Configure();
    FitToWindow();
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    return true;
  }

  void Navigate(const std::string& url) override { view_->Navigate(Utf16(url).c_str()); }

  void Maximize() override {
    if (auto show = USER(ShowWindow)) show(window_, SW_SHOWMAXIMIZED);
  }

  void Raise() override {
    auto iconic = USER(IsIconic);
    auto show = USER(ShowWindow);
    if (iconic && show && iconic(window_)) show(window_, SW_RESTORE);
    if (auto foreground = USER(SetForegroundWindow)) foreground(window_);
  }

  // A second copy posts the registered raise message to this window (see
  // windows_window_class.h): there is no descriptor to watch on Windows.
  void WatchFd(int, std::function<void()>) override {}

  void Run() override {
    running_ = true;
    if (closed_) return;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

 private:
  bool OpenWindow(const WindowOptions& options) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW type = {};
    type.cbSize = sizeof type;
    type.lpfnWndProc = WindowProc;
    type.hInstance = instance;
    type.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    type.lpszClassName = kWindowClassName;
    // The program's icon group, at the system's sizes for a large and a
    // small icon.
    type.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource),
                                               IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                               GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    type.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource),
                                                 IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                 GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    RegisterClassExW(&type);
    // At the system's default position, not centred.
    window_ = CreateWindowExW(0, kWindowClassName, Utf16(options.title).c_str(),
                              WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, options.width,
                              options.height, nullptr, nullptr, instance, this);
    if (!window_) return false;
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    SetFocus(window_);
    return true;
  }

  void Configure() {
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view_->get_Settings(settings.put())) && settings) {
      settings->put_AreDefaultContextMenusEnabled(FALSE);
      settings->put_AreDevToolsEnabled(FALSE);
      settings->put_AreDefaultScriptDialogsEnabled(FALSE);
    }
    EventRegistrationToken token;
    WithHandler<ICoreWebView2NavigationStartingEventHandler>(
        IID_ICoreWebView2NavigationStartingEventHandler,
        [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          LPWSTR uri = nullptr;
          args->get_Uri(&uri);
          std::string target = Take(uri);
          if (!IsOwnAddress(origin_, target) && target != "about:blank") {
            args->put_Cancel(TRUE);
            OpenOutside(target);
          }
          return S_OK;
        },
        [&](auto* handler) { return view_->add_NavigationStarting(handler, &token); });
    // Pages never open windows of their own; a foreign address opens outside.
    WithHandler<ICoreWebView2NewWindowRequestedEventHandler>(
        IID_ICoreWebView2NewWindowRequestedEventHandler,
        [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
          args->put_Handled(TRUE);
          LPWSTR uri = nullptr;
          args->get_Uri(&uri);
          std::string target = Take(uri);
          if (!IsOwnAddress(origin_, target)) OpenOutside(target);
          return S_OK;
        },
        [&](auto* handler) { return view_->add_NewWindowRequested(handler, &token); });
    // The page waits on a deferral while its box is shown from the window's
    // own loop, outside the SDK's event.
    WithHandler<ICoreWebView2ScriptDialogOpeningEventHandler>(
        IID_ICoreWebView2ScriptDialogOpeningEventHandler,
        [this](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
          PendingDialog pending;
          pending.args.share(args);
          if (FAILED(args->GetDeferral(pending.deferral.put()))) return S_OK;
          dialogs_.push_back(std::move(pending));
          PostMessageW(window_, kShowPageDialog, 0, 0);
          return S_OK;
        },
        [&](auto* handler) { return view_->add_ScriptDialogOpening(handler, &token); });
    // The browser's own process is gone: the window can show nothing more.
    WithHandler<ICoreWebView2ProcessFailedEventHandler>(
        IID_ICoreWebView2ProcessFailedEventHandler,
        [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
          COREWEBVIEW2_PROCESS_FAILED_KIND kind;
          if (SUCCEEDED(args->get_ProcessFailedKind(&kind)) &&
              kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
            DestroyWindow(window_);
          }
          return S_OK;
        },
        [&](auto* handler) { return view_->add_ProcessFailed(handler, &token); });
    // Downloads go to the user's Downloads folder under a name not yet taken.
    ComPtr<ICoreWebView2_4> downloads;
    if (SUCCEEDED(view_.as(IID_ICoreWebView2_4, downloads)) && downloads) {
      WithHandler<ICoreWebView2DownloadStartingEventHandler>(
          IID_ICoreWebView2DownloadStartingEventHandler,
          [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
            LPWSTR suggested = nullptr;
            args->get_ResultFilePath(&suggested);
            std::string folder = DownloadsFolder();
            if (!folder.empty()) {
              std::string path = FreeDownloadPath(folder, Take(suggested));
              args->put_ResultFilePath(Utf16(path).c_str());
            } else {
              CoTaskMemFree(suggested);
            }
            return S_OK;
          },
          [&](auto* handler) { return downloads->add_DownloadStarting(handler, &token); });
    }
  }

  // Web, phone and mail addresses go to the system's handler; nothing else
  // is handed out, since the system would also run a program or open a file.
  static void OpenOutside(const std::string& target) {
    if (!OpensOutside(target)) return;
    if (auto open = QUOREL_WINAPI(L"shell32.dll", ShellExecuteW)) {
      open(nullptr, L"open", Utf16(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
  }

  void ShowNextDialog() {
    if (dialogs_.empty()) return;
    PendingDialog pending = std::move(dialogs_.front());
    dialogs_.pop_front();
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
    pending.args->get_Kind(&kind);
    LPWSTR message = nullptr;
    pending.args->get_Message(&message);
    LPWSTR suggested = nullptr;
    if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT) pending.args->get_DefaultText(&suggested);
    std::wstring typed = Utf16(Take(suggested));
    const std::string language = language_ ? language_() : "";
    PageDialog dialog;
    dialog.message = Utf16(Take(message));
    dialog.asks = kind != COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
    dialog.input = kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT ? &typed : nullptr;
    dialog.rightToLeft = language == "ar";
    if (ShowPageDialog(window_, dialog, WindowTextsFor(language))) {
      if (dialog.input) pending.args->put_ResultText(typed.c_str());
      pending.args->Accept();
    }
    pending.deferral->Complete();
  }

  void FitToWindow() {
    if (!controller_) return;
    RECT bounds;
    GetClientRect(window_, &bounds);
    controller_->put_Bounds(bounds);
  }

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<WebViewWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
      case WM_SIZE:
        self->FitToWindow();
        break;
      case WM_MOVE:
        if (self->controller_) self->controller_->NotifyParentWindowPositionChanged();
        break;
      case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && self->controller_) {
          self->controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        }
        break;
      case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case kShowPageDialog:
        self->ShowNextDialog();
        return 0;
      default:
        if (message == RaiseMessage()) {
          self->Raise();
          return 0;
        }
        break;
      case WM_DESTROY:
        self->closed_ = true;
        if (self->controller_) self->controller_->Close();
        // Only a running loop is ended: a window closed while it was being
        // made must not end the error box shown next.
        if (self->running_) PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  const std::string origin_;
  const std::function<std::string()> language_;
  HWND window_ = nullptr;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  std::deque<PendingDialog> dialogs_;
  bool running_ = false;
  bool closed_ = false;
};

}  // namespace

AppWindow* CreateWebViewWindow(const WindowOptions& options) {
  auto window = std::make_unique<WebViewWindow>(options);
  if (!window->Create(options)) return nullptr;
  return window.release();
}

}  // namespace quorel::win
