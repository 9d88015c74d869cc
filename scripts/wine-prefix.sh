#!/usr/bin/env bash
# Makes the project's Wine prefix (build/wineprefix, or $WINEPREFIX) when it
# is missing, keeps its user folders inside it, gives its drive C: a known
# serial, and prints what Windows programs in it see as their machine, one
# per line: the registry's MachineGuid, the computer name (Wine's: the host
# name up to its first dot, in capitals, at most 15 characters) and the
# till's fingerprint of them.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$top/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
# Callers started side by side make the prefix once, one after the other.
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    "$top/scripts/wine-run.sh" wineboot --init >/dev/null 2>&1
    wineserver --wait
  fi
  # Wine links the profile's Desktop, Documents, Downloads... to the home
  # folder; what programs put there (shortcuts, downloads) stays inside the
  # prefix.
  for link in "$WINEPREFIX"/drive_c/users/*/*; do
    if [[ -L $link ]]; then rm "$link" && mkdir "$link"; fi
  done
) 9>"$WINEPREFIX.lock"
printf '1234abcd\n' >"$WINEPREFIX/drive_c/.windows-serial"
guid=$(sed -n '/^\[Software\\\\Microsoft\\\\Cryptography\]/,/^$/s/^"MachineGuid"="\(.*\)"$/\1/p' \
  "$WINEPREFIX/system.reg")
name=$(hostname | cut -d. -f1 | tr '[:lower:]' '[:upper:]' | cut -c1-15)
printf '%s\n%s\n' "$guid" "$name"
printf '%s' "quorel-repair|$guid|$name|cdab3412" | sha256sum | cut -d' ' -f1
