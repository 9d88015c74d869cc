#!/usr/bin/env bash
# Builds the cloud service and starts it on this machine with a PostgreSQL
# cluster of its own: made on first use in a folder (QUOREL_CLOUD_DATA, by
# default ~/.local/share/quorel-cloud, or /var/lib/quorel-cloud as root),
# reached through a unix socket in that folder only, started with the
# service and stopped with it. The first start also makes an account and
# shows its token. QUOREL_CLOUD_LISTEN (default 127.0.0.1:8080) is passed on.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh cloud

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build/release quorel-cloud >/dev/null
program=$PWD/build/release/src/cloud/quorel-cloud

as_owner=()
if [[ $(id -u) -eq 0 ]]; then
  data=${QUOREL_CLOUD_DATA:-/var/lib/quorel-cloud}
  # PostgreSQL does not run as root: the cluster is the postgres user's.
  as_owner=(runuser -u postgres --)
else
  data=${QUOREL_CLOUD_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/quorel-cloud}
fi
mkdir -p "$data"
data=$(realpath "$data")
if [[ ${#as_owner[@]} -gt 0 ]]; then chown postgres "$data"; fi
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)

if [[ ! -f "$data/pg/PG_VERSION" ]]; then
  echo "Creating the database cluster in $data/pg" >&2
  "${as_owner[@]}" "$bin/initdb" -D "$data/pg" -A trust -U postgres -E UTF8 \
    --locale=C.UTF-8 >/dev/null
fi
if ! "${as_owner[@]}" "$bin/pg_ctl" -D "$data/pg" status >/dev/null 2>&1; then
  "${as_owner[@]}" "$bin/pg_ctl" -D "$data/pg" -l "$data/pg.log" -w \
    -o "-k $data -c listen_addresses=''" start >/dev/null
  trap '"${as_owner[@]}" "$bin/pg_ctl" -D "$data/pg" -m fast -w stop >/dev/null' EXIT
fi
export QUOREL_CLOUD_DB="host=$data dbname=postgres user=postgres"

"$program" migrate
if [[ -z "$("$program" account list)" ]]; then
  echo "First start: an account for your shop. Its token (set it in the till's settings):" >&2
  token=$("$program" account create "Shop" 2>/dev/null)
  echo "$token" >&2
fi
echo "Accounts: $program account list|create NAME|revoke ID, with QUOREL_CLOUD_DB=\"$QUOREL_CLOUD_DB\"" >&2
# Not exec: the cluster is stopped once the service has stopped.
"$program" serve &
service=$!
trap 'kill -TERM $service 2>/dev/null || true' INT TERM
wait $service || wait $service || true
