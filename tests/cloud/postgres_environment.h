// TemporaryPostgres: the PostgreSQL cluster that the cloud service's suite
// runs against, made for the run and removed after it
// (temporary-postgres.sh: initdb in a temporary folder, a unix socket in
// it, no TCP port). Registered once as a GoogleTest environment; tests
// read its connection string, and may restart it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace quorel::cloud {

class TemporaryPostgres : public ::testing::Environment {
 public:
  static const std::string& ConnectionString() { return connection_; }
  static const std::string& Folder() { return folder_; }

  // Stops the cluster at once (as a crash would) and starts it again.
  static bool Restart() { return Run("restart") == 0; }

  void SetUp() override {
    char pattern[] = "/tmp/quorel-cloud-pg-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    const std::string command = Script() + " start " + folder_;
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, out) != nullptr;
    const int status = pclose(out);
    ASSERT_TRUE(read && status == 0) << "the test database did not start";
    connection_ = line;
    while (!connection_.empty() && connection_.back() == '\n') connection_.pop_back();
  }

  void TearDown() override {
    if (folder_.empty()) return;
    Run("stop");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  static std::string Script() {
    return std::string(QUOREL_SOURCE_DIR) + "/tests/cloud/temporary-postgres.sh";
  }
  static int Run(const std::string& action) {
    return std::system((Script() + " " + action + " " + folder_).c_str());
  }

  static inline std::string folder_;
  static inline std::string connection_;
};

}  // namespace quorel::cloud
