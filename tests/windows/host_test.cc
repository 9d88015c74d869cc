// The host's Windows pieces: the session's named mutex, the data folder's
// lock, the temporary folder, and text crossing to the wide calls.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/host_platform.h"
#include "host/single_instance.h"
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
  // No window titled "Quorel Repair" exists here: nothing is raised.
  EXPECT_FALSE(SingleInstance::AskFirstCopyToRaise(""));
}

TEST(WindowsHostTest, OneTillPerDataFolder) {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "quorel-data-lock";
  std::filesystem::create_directories(folder);
  {
    std::unique_ptr<DataFolderLock> held = DataFolderLock::Acquire(folder.string());
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(DataFolderLock::Acquire(folder.string()), nullptr);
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
    EXPECT_EQ(win::u16(utf8), utf16) << utf8;
    EXPECT_EQ(win::u8(utf16), utf8) << utf8;
  }
  // A stray byte becomes U+FFFD rather than ending the text.
  EXPECT_EQ(win::u16("a\xff"
                     "b"),
            L"a\ufffd"
            L"b");
}

}  // namespace
}  // namespace quorel
