#!/usr/bin/env bash
# Runs one Windows test program under Wine, in the project's prefix, after
# telling the program what the system should report for the machine: the
# registry's MachineGuid, the computer name and the fingerprint of them, as
# scripts/wine-prefix.sh reads them.
# Usage: run_suite.sh PROGRAM.exe [ARGUMENTS...], or run_suite.sh SCRIPT.py
# [ARGUMENTS...] for a test that starts Windows programs itself.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$top/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
{
  read -r QUOREL_EXPECT_GUID
  read -r QUOREL_EXPECT_NAME
  read -r QUOREL_EXPECT_FINGERPRINT
} < <("$top/scripts/wine-prefix.sh")
export QUOREL_EXPECT_GUID QUOREL_EXPECT_NAME QUOREL_EXPECT_FINGERPRINT
if [[ $1 == *.py ]]; then exec /usr/bin/python3 "$@"; fi
# The program writes to a file, shown once it has ended: Wine's own helper
# processes inherit the program's standard streams and outlive it, and would
# keep a pipe to the caller open until the last suite sharing them ended.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
"$top/scripts/wine-run.sh" "$@" </dev/null >"$out" 2>&1 || status=$?
cat "$out"
exit "$status"
