#!/usr/bin/env bash
# The Windows build's cpp-httplib: the full single header from Debian's source
# package of the same version as the installed libcpp-httplib-dev (whose
# split form the Linux build links), with Debian's patches applied, unpacked
# once into build/httplib-src/<version>/. Prints nothing when it is there.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(dpkg-query -W -f='${Version}' libcpp-httplib-dev)
dest=build/httplib-src/$version
[[ -f $dest/httplib.h ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
# apt-get source needs a source entry for the suite the package came from.
list=/etc/apt/sources.list.d/quorel-deb-src.sources
if ! apt-get source --print-uris -qq "cpp-httplib=$version" >/dev/null 2>&1; then
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$codename" "$codename" | "${sudo[@]}" tee "$list" >/dev/null
  "${sudo[@]}" apt-get update -qq
fi
mkdir -p build
work=$(mktemp -d build/httplib-fetch.XXXXXX)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source -qq --only-source "cpp-httplib=$version" >&2)
unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'cpp-httplib-*')
mkdir -p "$dest"
cp "$unpacked/httplib.h" "$unpacked/LICENSE" "$dest/"
echo "cpp-httplib $version for Windows: $dest" >&2
