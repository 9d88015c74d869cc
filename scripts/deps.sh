#!/usr/bin/env bash
# Installs what building (and, with "test", testing; with "bench", the
# benchmark; with "cloud", running the cloud service here) the till needs,
# when it is missing: Debian packages through
# apt-get, npm packages from the lock file. With "windows" (implied by
# "test") also what the Windows cross-build needs: mingw-w64, Wine, NSIS for
# the setup program, librsvg and icoutils for the icon, and the WebView2 SDK
# restored from NuGet with the .NET SDK's own client (the machine's dotnet).
# Both builds take Beast and Asio from libboost1.81-dev's headers.
# The cloud service builds on libpq; its tests start their own PostgreSQL 15
# and check the deployment's nginx server block.
set -euo pipefail
cd "$(dirname "$0")/.."

build_packages=(g++ cmake ninja-build pkg-config ccache libcurl4-openssl-dev libpq-dev
  libboost1.81-dev nlohmann-json3-dev libssl-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  librsvg2-common fonts-dejavu-core)
test_packages=(libgtest-dev chromium python3-cryptography python3-openpyxl poppler-utils
  xvfb openbox xdotool x11-utils imagemagick clang-format clang libclang-rt-14-dev
  postgresql-15 nginx openssl)
windows_packages=(g++-mingw-w64-x86-64-posix wine wine64 googletest nsis librsvg2-bin
  icoutils xvfb openbox xdotool imagemagick python3-cryptography python3-pefile)
# nginx is the reference the list's answer is measured against; the
# benchmark starts its own, never the system's service.
bench_packages=(nginx chromium)

# The cloud service on this machine (cloud.sh): Debian's PostgreSQL.
cloud_packages=(postgresql-15)

wanted=("${build_packages[@]}")
if [[ "${1:-}" == "test" ]]; then wanted+=("${test_packages[@]}"); fi
if [[ "${1:-}" == "test" || "${1:-}" == "windows" ]]; then wanted+=("${windows_packages[@]}"); fi
if [[ "${1:-}" == "bench" ]]; then wanted+=("${bench_packages[@]}"); fi
if [[ "${1:-}" == "cloud" ]]; then wanted+=("${cloud_packages[@]}"); fi
command -v npm >/dev/null 2>&1 || wanted+=(nodejs npm)

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  echo "Installing: ${missing[*]}" >&2
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

if [[ "${1:-}" == "test" || "${1:-}" == "windows" ]]; then
  scripts/windows-webview2.sh
fi

# npm packages exactly as locked; reinstalled only when the lock file changed.
stamp=node_modules/.quorel-lock-sha256
lock_sum=$(sha256sum package-lock.json | cut -d' ' -f1)
if [[ "$(cat "$stamp" 2>/dev/null)" != "$lock_sum" ]]; then
  npm ci --no-audit --no-fund --loglevel=error >&2
  echo "$lock_sum" >"$stamp"
fi
