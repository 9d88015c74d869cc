#!/usr/bin/env bash
# Builds the till and starts it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build/release quorel-repair >&2
exec build/release/src/host/quorel-repair
