#!/usr/bin/env bash
# The till's benchmark: builds the till and the benchmark (release build in
# build/release, or $QUOREL_BENCH_BUILD), makes data folders of 1k, 10k, 30k
# and 100k repairs in a temporary folder, starts its own nginx on loopback,
# measures the real program beside its floors and nginx, then the page in
# Chromium at 30k, stops everything it started and prints one table.
#
# Usage: bench/run.sh [--quick] [--no-browser] [--wine] [size...]
#   --quick       sizes 1k and 10k, shorter measuring windows
#   --no-browser  skip the page's figures
#   --wine        the Windows build (build/windows) under Wine instead, one
#                 change beside its floor only (default sizes 1k and 10k)
#   size...       the sizes to measure (default 1000 10000 30000 100000)
# Exit status 0 whatever the verdicts (it is a measurement); non-zero only
# when the benchmark itself could not run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

quick=()
browser=1
wine=0
sizes=()
for arg in "$@"; do
  case "$arg" in
    --quick) quick=(--quick) ;;
    --no-browser) browser=0 ;;
    --wine) wine=1; browser=0 ;;
    [0-9]*) sizes+=("$arg") ;;
    *) echo "usage: bench/run.sh [--quick] [--no-browser] [--wine] [size...]" >&2; exit 2 ;;
  esac
done
if ((${#sizes[@]} == 0)); then
  if ((${#quick[@]} || wine)); then sizes=(1000 10000); else sizes=(1000 10000 30000 100000); fi
fi
browser_size=30000

scripts/deps.sh bench
build="${QUOREL_BENCH_BUILD:-build/release}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" -j "$(nproc)" quorel-repair quorel-bench quorel-bench-data >&2
program="$root/$build/src/host/quorel-repair"
if ((wine)); then
  scripts/deps.sh windows
  windows_build=build/windows
  cmake -S . -B "$windows_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE=cmake/windows-x64.cmake >/dev/null
  ninja -C "$windows_build" -j "$(nproc)" quorel-repair >&2
  program="$root/$windows_build/src/host/Quorel Repair.exe"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/quorel-bench.XXXXXX")"
# nginx's workers may run as another user: they need to reach its root.
chmod 755 "$work"
nginx_pid=""
cleanup() {
  if [[ -n "$nginx_pid" ]]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  for prefix in "$work"/data/*/wineprefix; do
    [[ -d $prefix ]] && WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

echo "== data folders in $work" >&2
mkdir -p "$work/data" "$work/www"
chmod 755 "$work/www"
for size in "${sizes[@]}"; do
  if ((wine)); then
    # Each size in its own Wine prefix, the data sealed for the machine that
    # prefix shows its programs, in the profile folder where Wine points
    # LOCALAPPDATA.
    prefix="$work/data/$size/wineprefix"
    mkdir -p "$prefix"
    { read -r _; read -r _; read -r wine_fingerprint; } < <(WINEPREFIX="$prefix" scripts/wine-prefix.sh)
    local_data="$prefix/drive_c/users/$(id -un)/AppData/Local"
    "$build/bench/quorel-bench-data" "$local_data" "$size" "$wine_fingerprint" >&2
    ln -s "$local_data/Quorel Repair" "$work/data/$size/Quorel Repair"
  else
    "$build/bench/quorel-bench-data" "$work/data/$size" "$size" >&2
  fi
done
if ((browser)); then
  "$build/bench/quorel-bench-data" "$work/data/browser" "$browser_size" >&2
fi

# nginx from Debian, with its stock choices for static files (sendfile,
# keep-alive), everything it writes kept in the temporary folder.
start_nginx() {
  local port=$1
  cat >"$work/nginx.conf" <<EOF
worker_processes auto;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  tcp_nodelay on;
  keepalive_timeout 65;
  keepalive_requests 1000000;
  client_body_temp_path $work/nginx-body;
  proxy_temp_path $work/nginx-proxy;
  fastcgi_temp_path $work/nginx-fastcgi;
  uwsgi_temp_path $work/nginx-uwsgi;
  scgi_temp_path $work/nginx-scgi;
  types { }
  default_type "application/json; charset=utf-8";
  server {
    listen 127.0.0.1:$port;
    root $work/www;
  }
}
EOF
  nginx -c "$work/nginx.conf" -p "$work" -g 'daemon off;' 2>>"$work/nginx-error.log" &
  nginx_pid=$!
  for _ in $(seq 50); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    if ! kill -0 "$nginx_pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
  return 1
}
rows="$work/rows.tsv"
: >"$rows"
failed=0
if ((wine)); then
  echo "== the Windows program under Wine against its floor: ${sizes[*]}" >&2
  "$build/bench/quorel-bench" --program "$program" --data "$work/data" \
    --launcher "$root/scripts/wine-run.sh" "${quick[@]}" "${sizes[@]}" >>"$rows" || failed=1
  sizes=()
fi

nginx_port=""
for _ in 1 2 3 4 5; do
  ((${#sizes[@]})) || break
  port=$((20000 + RANDOM % 40000))
  if start_nginx "$port"; then nginx_port=$port; break; fi
done
if [[ -z "$nginx_port" && ${#sizes[@]} -gt 0 ]]; then
  echo "bench: nginx did not start:" >&2
  cat "$work/nginx-error.log" >&2
  exit 1
fi

if ((${#sizes[@]})); then
  echo "== the program against its floors and nginx: ${sizes[*]}" >&2
  "$build/bench/quorel-bench" --program "$program" --data "$work/data" \
    --nginx-port "$nginx_port" --nginx-root "$work/www" "${quick[@]}" "${sizes[@]}" >>"$rows" || failed=1
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
fi

if ((browser)); then
  echo "== the page in Chromium at $browser_size repairs" >&2
  node bench/browser.mjs --program "$program" --data "$work/data/browser" \
    --size "$browser_size" >>"$rows" || failed=1
fi

{
  printf 'figure\tsize\tvalue\tfloor or reference\tratio\ttarget\tverdict\n'
  cat "$rows"
} | column -t -s $'\t'
if ((failed)); then
  echo "bench: some figures could not be measured (see above)" >&2
  exit 1
fi
