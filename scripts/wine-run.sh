#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's own prefix
# (build/wineprefix, made on first use), quietly, without Wine's menu
# builder, which would copy shortcuts to the host's menus. Used by ctest for the
# Windows build, and by hand: scripts/wine-run.sh build/windows/....exe
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$top/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
mkdir -p "$(dirname "$WINEPREFIX")"
exec wine "$@"
