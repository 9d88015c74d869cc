#!/usr/bin/env bash
# Runs one Windows test program under Wine, in the project's prefix, after
# giving drive C: a known serial and telling the program what the system
# should report for the machine: the registry's MachineGuid, the computer
# name (Wine's: the host name up to its first dot, in capitals, at most 15
# characters) and the fingerprint computed here from them.
# Usage: run_suite.sh PROGRAM.exe [ARGUMENTS...], or run_suite.sh SCRIPT.py
# [ARGUMENTS...] for a test that starts Windows programs itself.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$top/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
# Suites started side by side make the prefix once, one after the other.
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    "$top/scripts/wine-run.sh" wineboot --init >/dev/null 2>&1
    wineserver --wait
  fi
  # Wine links the profile's Desktop, Documents, Downloads... to the home
  # folder; the tests' shortcuts and downloads stay inside the prefix.
  for link in "$WINEPREFIX"/drive_c/users/*/*; do
    if [[ -L $link ]]; then rm "$link" && mkdir "$link"; fi
  done
) 9>"$WINEPREFIX.lock"
printf '1234abcd\n' >"$WINEPREFIX/drive_c/.windows-serial"
guid=$(sed -n '/^\[Software\\\\Microsoft\\\\Cryptography\]/,/^$/s/^"MachineGuid"="\(.*\)"$/\1/p' \
  "$WINEPREFIX/system.reg")
name=$(hostname | cut -d. -f1 | tr '[:lower:]' '[:upper:]' | cut -c1-15)
export QUOREL_EXPECT_GUID=$guid QUOREL_EXPECT_NAME=$name
QUOREL_EXPECT_FINGERPRINT=$(printf '%s' "quorel-repair|$guid|$name|cdab3412" | sha256sum | cut -d' ' -f1)
export QUOREL_EXPECT_FINGERPRINT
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
