#!/usr/bin/env bash
# Runs every browser test against a built till. Usage:
#   tests/browser/run.sh [path/to/quorel-repair]
# The binary defaults to $QUOREL_BIN, then build/release/src/host/quorel-repair.
# Needs Chromium at /usr/bin/chromium and node_modules installed; installs nothing.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${1:-${QUOREL_BIN:-build/release/src/host/quorel-repair}}"
case "$bin" in /*) ;; *) bin="$root/$bin" ;; esac
if [[ ! -x "$bin" ]]; then
  echo "browser tests: no till binary at $bin" >&2
  exit 2
fi
if [[ ! -x /usr/bin/chromium ]]; then
  echo "browser tests: /usr/bin/chromium is missing (apt-get install chromium)" >&2
  exit 2
fi
cd "$root"
export QUOREL_BIN="$bin"
# Each test is bounded; the whole run is bounded too, so a hung browser or
# till can never stall the caller.
exec timeout --kill-after=10 2400 node --test --test-concurrency=1 --test-timeout=180000 tests/browser/*.test.mjs
