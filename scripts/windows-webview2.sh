#!/usr/bin/env bash
# The Windows build's WebView2 SDK: the NuGet package pinned in
# scripts/webview2-sdk/ (version and content hash in its lock file), restored
# by the ordinary .NET client into build/webview2-sdk/packages/. Prints
# nothing when it is there.
set -euo pipefail
cd "$(dirname "$0")/.."
project=scripts/webview2-sdk/WebView2Sdk.csproj
version=$(sed -n 's/.*Include="Microsoft.Web.WebView2" Version="\[\([^]]*\)\]".*/\1/p' "$project")
dest=build/webview2-sdk
package=$dest/packages/microsoft.web.webview2/$version
[[ -f $package/build/native/include/WebView2.h && -f $package/runtimes/win-x64/native/WebView2Loader.dll ]] &&
  exit 0

if ! command -v dotnet >/dev/null 2>&1; then
  echo "The .NET SDK (dotnet) is needed to restore the WebView2 SDK from NuGet." >&2
  exit 1
fi
mkdir -p "$dest"
cp "$project" scripts/webview2-sdk/packages.lock.json "$dest/"
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
# --locked-mode: the package must match the committed lock file's hash.
dotnet restore "$dest/WebView2Sdk.csproj" --locked-mode --packages "$dest/packages" -v quiet >&2
echo "WebView2 SDK $version for Windows: $package" >&2
