#!/usr/bin/env bash
# Builds the till and runs every test suite: the code format check, the unit,
# API and process tests (the cloud service's against a PostgreSQL of their
# own) in a normal build and again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the server's suites and the concurrent change and
# sync tests under ThreadSanitizer, a short run of each fuzz target, the
# Windows build's suites and program under Wine, then the page in Chromium
# against the real program.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh test
jobs=$(nproc)

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build/release -j "$jobs"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUOREL_SANITIZE=ON >/dev/null
ninja -C build/asan -j "$jobs"

echo "== code format"
clang-format --dry-run --Werror $(git ls-files '*.cc' '*.h')

echo "== unit and API tests"
ctest --test-dir build/release --output-on-failure -j "$jobs"
echo "== unit and API tests, sanitized"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"
echo "== the server, concurrent changes, folds and sync runs, ThreadSanitizer"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOREL_TSAN=ON >/dev/null
ninja -C build/tsan -j "$jobs" server_tests sync_tests store_tests storage_tests
TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/server_tests --gtest_brief=1
TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/sync_tests --gtest_brief=1 \
  --gtest_filter='SyncServiceTest.ChangesFromSeveralThreadsWhileRunsAcknowledge:SyncServiceTest.AChangeMadeWhileARequestIsInFlightIsSentNext:SyncBurstTest.*'
TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/store_tests --gtest_brief=1 \
  --gtest_filter='GroupCommitTest.*:StoreTest.ConcurrentCreationsNeverReuseAReference'
TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/storage_tests --gtest_brief=1 \
  --gtest_filter='StateFileTest.ChangesFromSeveralThreadsWhileFoldingAllSurvive:StateFileTest.TheJournalIsFoldedOnceItGrows:StateFileTest.APowerCutAtAnyStepKeepsEveryAnsweredChange'
echo "== fuzz targets, 15 seconds each"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUOREL_FUZZ=ON -DQUOREL_TESTS=OFF >/dev/null
ninja -C build/fuzz -j "$jobs" request_head_fuzz request_body_fuzz state_file_fuzz \
  sync_answer_fuzz backup_file_fuzz json_events_fuzz cloud_request_fuzz
for target in request_head_fuzz request_body_fuzz state_file_fuzz sync_answer_fuzz \
  backup_file_fuzz json_events_fuzz cloud_request_fuzz; do
  corpus=$(mktemp -d)
  cp fuzz/corpus/$target/* "$corpus"/
  build/fuzz/fuzz/$target -max_total_time=15 -max_len=4096 -timeout=10 "$corpus" 2>&1 | tail -n 1
  rm -rf "$corpus"
done

echo "== Windows build, its suites and the program under Wine"
cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/windows-x64.cmake \
  -DQUOREL_LINUX_PROGRAM="$PWD/build/release/src/host/quorel-repair" >/dev/null
ninja -C build/windows -j "$jobs"
ctest --test-dir build/windows --output-on-failure -j "$jobs"

echo "== browser tests"
tests/browser/run.sh build/release/src/host/quorel-repair
