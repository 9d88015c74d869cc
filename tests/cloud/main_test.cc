// The cloud suite's entry: its PostgreSQL is started once for the run.
#include <gtest/gtest.h>

#include "postgres_environment.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new quorel::cloud::TemporaryPostgres);
  return RUN_ALL_TESTS();
}
