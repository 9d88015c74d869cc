// Download names never overwrite an earlier file.
#include "host/download_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quorel {
namespace {

TEST(DownloadPathTest, AddsANumberUntilTheNameIsFree) {
  // A folder per process id, cleared first so files left by an earlier run cannot shift the
  // numbers expected below.
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("quorel-dl-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  auto take = [&](const std::string& name) { std::ofstream(folder / name) << "x"; };
  const std::string f = folder.string();

  EXPECT_EQ(FreeDownloadPath(f, "quorel-repair-historique.pdf"),
            f + "/quorel-repair-historique.pdf");
  take("quorel-repair-historique.pdf");
  EXPECT_EQ(FreeDownloadPath(f, "quorel-repair-historique.pdf"),
            f + "/quorel-repair-historique (1).pdf");
  take("quorel-repair-historique (1).pdf");
  EXPECT_EQ(FreeDownloadPath(f, "quorel-repair-historique.pdf"),
            f + "/quorel-repair-historique (2).pdf");
  take("notes");
  EXPECT_EQ(FreeDownloadPath(f, "notes"), f + "/notes (1)");
  take(".hidden");
  // A name with no extension, or one that only starts with a dot, gets the number at the end of
  // the whole name.
  EXPECT_EQ(FreeDownloadPath(f, ".hidden"), f + "/.hidden (1)");
  // A suggested name cannot lead out of the folder.
  EXPECT_EQ(FreeDownloadPath(f, "../../etc/passwd"), f + "/passwd");
  EXPECT_EQ(FreeDownloadPath(f, ""), f + "/download");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quorel
