// The host's Windows pieces: the session's named mutex, the data folder's
// lock, the temporary folder, text crossing to the wide calls, download
// names, and the WebView2 SDK's loader beside the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/app_window.h"
#include "host/download_path.h"
#include "host/host_platform.h"
#include "host/single_instance.h"
#include "host/windows_com.h"
#include "host/windows_webview.h"
#include "host/windows_window_class.h"
#include "platform/windows_api.h"

namespace quorel {
namespace {

TEST(WindowsHostTest, OneCopyPerSessionThroughTheNamedMutex) {
  std::unique_ptr<SingleInstance> first = SingleInstance::Acquire("");
  ASSERT_NE(first, nullptr);
  // The mutex lives as long as the process: any later copy is a second one.
  EXPECT_EQ(SingleInstance::Acquire(""), nullptr);
  first.reset();
  EXPECT_EQ(SingleInstance::Acquire(""), nullptr);
  // No till's window exists here: nothing is raised.
  EXPECT_FALSE(SingleInstance::AskFirstCopyToRaise(""));
}

// The window each test registers: it counts the raise requests it gets.
int raisesSeen = 0;
LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == RegisterWindowMessageW(win::kRaiseMessageName)) ++raisesSeen;
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeWindow(const wchar_t* className, const wchar_t* title) {
  WNDCLASSEXW type = {};
  type.cbSize = sizeof type;
  type.lpfnWndProc = CountingProc;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = className;
  RegisterClassExW(&type);
  return CreateWindowExW(0, className, title, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                         type.hInstance, nullptr);
}

// File Explorer open on a folder named "Quorel Repair" has that title too:
// only the till's own window class is asked to come to the front.
TEST(WindowsHostTest, TheSecondCopyRaisesTheTillsWindowNotAnotherOfTheSameTitle) {
  HWND foreign = MakeWindow(L"QuorelTestForeignWindow", L"Quorel Repair");
  // Wine makes top-level windows only with a display to put them on.
  if (!foreign) GTEST_SKIP() << "no display: windows cannot be made here";
  raisesSeen = 0;
  EXPECT_FALSE(SingleInstance::AskFirstCopyToRaise(""));
  HWND till = MakeWindow(win::kWindowClassName, L"Quorel Repair");
  ASSERT_NE(till, nullptr);
  EXPECT_TRUE(SingleInstance::AskFirstCopyToRaise(""));
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_EQ(raisesSeen, 1);
  DestroyWindow(till);
  DestroyWindow(foreign);
}

TEST(WindowsHostTest, OneTillPerDataFolder) {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "quorel-data-lock";
  std::filesystem::create_directories(folder);
  {
    std::unique_ptr<DataFolderLock> held = DataFolderLock::Acquire(folder.string());
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(DataFolderLock::Acquire(folder.string()), nullptr);
    // The folder can still be copied, the lock file with it.
    EXPECT_TRUE(std::filesystem::copy_file(folder / "data.lock", folder / "copy.lock"));
  }
  EXPECT_NE(DataFolderLock::Acquire(folder.string()), nullptr);
  // A folder that does not exist cannot hold a lock file: run without it.
  EXPECT_NE(DataFolderLock::Acquire((folder / "missing").string()), nullptr);
  std::filesystem::remove_all(folder);
}

TEST(WindowsHostTest, TemporaryFolderExists) {
  std::string temp = TempFolder();
  EXPECT_FALSE(temp.empty());
  EXPECT_NE(temp.back(), '\\');
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(temp))) << temp;
}

TEST(WindowsHostTest, TextCrossesAsUtf16AndBack) {
  const std::pair<std::string, std::wstring> cases[] = {
      {"", L""},
      {"Quorel Repair", L"Quorel Repair"},
      {"Réparé — تم 😀", L"R\u00e9par\u00e9 \u2014 \u062a\u0645 \U0001F600"},
  };
  for (const auto& [utf8, utf16] : cases) {
    EXPECT_EQ(win::Utf16(utf8), utf16) << utf8;
    EXPECT_EQ(win::Utf8(utf16), utf8) << utf8;
  }
  // A stray byte becomes U+FFFD rather than ending the text.
  EXPECT_EQ(win::Utf16("a\xff"
                       "b"),
            L"a\ufffd"
            L"b");
}

TEST(WindowsHostTest, DownloadNamesInAFolderWithAccents) {
  const std::string folder =
      win::Utf8((std::filesystem::temp_directory_path() / L"T\u00e9l\u00e9chargements").wstring());
  std::filesystem::create_directories(std::filesystem::path(win::Utf16(folder)));
  const std::string name = "historique-\u00e9t\u00e9.pdf";
  std::string first = FreeDownloadPath(folder, "C:\\elsewhere\\" + name);
  EXPECT_EQ(first, folder + "\\" + name);
  std::ofstream(std::filesystem::path(win::Utf16(first))) << "x";
  EXPECT_EQ(FreeDownloadPath(folder, name), folder + "\\historique-\u00e9t\u00e9 (1).pdf");
  std::filesystem::remove_all(std::filesystem::path(win::Utf16(folder)));
}

// The test program, like the till, has WebView2Loader.dll beside it. Wine
// has no WebView2 runtime: the SDK's own loader says so, and the window is
// then not made.
TEST(WindowsHostTest, TheSdkLoaderBesideTheProgramFindsNoRuntime) {
  win::CreateEnvironmentFn create = win::WebView2Environment();
  ASSERT_NE(create, nullptr);
  bool called = false;
  HRESULT result = win::WithHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [&](HRESULT, ICoreWebView2Environment*) {
        called = true;
        return S_OK;
      },
      [&](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
        return create(nullptr, nullptr, nullptr, handler);
      });
  EXPECT_EQ(result, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(called);

  std::string failure;
  CreateWindowFn createWindow = LoadWindowModule(&failure);
  ASSERT_NE(createWindow, nullptr) << failure;
  WindowOptions options;
  options.userDataFolder = TempFolder() + "/Quorel Repair/WebView2";
  options.origin = "http://127.0.0.1:1";
  EXPECT_EQ(createWindow(options), nullptr);
}

}  // namespace
}  // namespace quorel
