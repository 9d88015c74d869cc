#!/usr/bin/env bash
# A PostgreSQL cluster of its own for the cloud service's tests, in a
# folder the caller names: no TCP port, only a unix socket in that folder,
# so it never meets the machine's own clusters or another test's.
#
#   temporary-postgres.sh start DIR     creates DIR/data and starts it; prints
#                                       the libpq connection string
#   temporary-postgres.sh stop DIR      stops it (the caller removes DIR)
#   temporary-postgres.sh restart DIR   stops it at once and starts it again
#
# PostgreSQL refuses to run as root: as root, the cluster belongs to the
# "postgres" user of Debian's package and its commands run as that user.
set -euo pipefail
action=$1
dir=$(realpath "$2")
bin=${QUOREL_PG_BIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)}
as_owner=()
if [[ $(id -u) -eq 0 ]]; then as_owner=(runuser -u postgres --); fi

start() {
  # Tests need no durability against power cuts: fsync is off for speed,
  # unless QUOREL_PG_FSYNC=on (the benchmark measures real commits).
  "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w -t 60 \
    -o "-k $dir -c listen_addresses='' -c fsync=${QUOREL_PG_FSYNC:-off} -c max_connections=200" \
    start >/dev/null
}

case "$action" in
  start)
    [[ ${#as_owner[@]} -eq 0 ]] || chown postgres "$dir"
    "${as_owner[@]}" "$bin/initdb" -D "$dir/data" -A trust -U postgres -E UTF8 \
      --locale=C.UTF-8 --no-sync >/dev/null
    start
    echo "host=$dir dbname=postgres user=postgres"
    ;;
  stop)
    "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null
    ;;
  restart)
    "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null
    start
    ;;
  *)
    echo "usage: $0 start|stop|restart DIR" >&2
    exit 2
    ;;
esac
