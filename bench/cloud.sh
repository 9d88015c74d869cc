#!/usr/bin/env bash
# The cloud service's benchmark: builds quorel-cloud and quorel-cloud-bench
# in build/release (QUOREL_BENCH_BUILD names another build folder), starts a
# PostgreSQL cluster of its own in a temporary folder (with fsync on: commits
# are real) and one service process on it, runs the benchmark (SECONDS per
# run, default 10) and stops everything it started.
#
#   bench/cloud.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
build=${QUOREL_BENCH_BUILD:-build/release}
scripts/deps.sh test >/dev/null
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" quorel-cloud quorel-cloud-bench >/dev/null

work=$(mktemp -d)
service=
cleanup() {
  if [[ -n "$service" ]]; then kill -TERM "$service" 2>/dev/null || true; wait "$service" || true; fi
  tests/cloud/temporary-postgres.sh stop "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export QUOREL_CLOUD_DB
QUOREL_CLOUD_DB=$(QUOREL_PG_FSYNC=on tests/cloud/temporary-postgres.sh start "$work")
"$build/src/cloud/quorel-cloud" migrate 2>/dev/null
# The benchmark is one client machine: its address is not to be limited.
QUOREL_CLOUD_LISTEN=127.0.0.1:0 QUOREL_CLOUD_RATE_ADDRESS=1000000/1000000 \
  QUOREL_CLOUD_RATE_TOKEN=1000000/1000000 \
  "$build/src/cloud/quorel-cloud" serve >"$work/service.out" 2>"$work/service.err" &
service=$!
for _ in $(seq 100); do
  [[ -s "$work/service.out" ]] && break
  sleep 0.1
done
port=$(head -n 1 "$work/service.out" | sed 's|.*:||')
echo "quorel-cloud on port $port, PostgreSQL $(basename "$(dirname "$(ls -d /usr/lib/postgresql/*/bin | tail -n 1)")"), $(nproc) cores, $seconds s a run"
"$build/bench/quorel-cloud-bench" "$port" "$seconds"
