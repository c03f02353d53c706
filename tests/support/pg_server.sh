#!/usr/bin/env bash
# A PostgreSQL server of a test's own: a cluster in a temporary directory,
# listening on a Unix socket there and on no TCP port, run by an unprivileged
# user when the test runs as root.
#   pg_server.sh start DIR   prints the connection URL (exit 77: cannot start here)
#   pg_server.sh stop DIR
set -uo pipefail
action=$1
dir=$2

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [[ -z "$bin" || ! -x "$bin/initdb" ]]; then
  echo "pg_server: no PostgreSQL server installed (Debian's postgresql package)" >&2
  exit 77
fi
as_owner() {
  if [[ $(id -u) -eq 0 ]]; then
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

case $action in
start)
  mkdir -p "$dir"
  if [[ $(id -u) -eq 0 ]]; then
    chown nobody "$dir"
    chmod o+x "$(dirname "$dir")"  # the server's user must reach its directory
  fi
  if ! as_owner "$bin/initdb" -D "$dir/data" -U kvisp -A trust --no-sync -E UTF8 >"$dir/initdb.log" 2>&1; then
    echo "pg_server: initdb failed:" >&2
    cat "$dir/initdb.log" >&2
    exit 77
  fi
  if ! as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses= -k $dir -c fsync=off" start >/dev/null 2>&1; then
    echo "pg_server: the server did not start:" >&2
    cat "$dir/server.log" >&2
    exit 77
  fi
  echo "postgresql://kvisp@/postgres?host=$dir"
  ;;
stop)
  [[ -d "$dir/data" ]] && as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1
  exit 0
  ;;
esac
