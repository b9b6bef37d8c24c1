#!/usr/bin/env bash
# Runs a command beside a throwaway PostgreSQL server of its own (a temporary folder, a socket there,
# no TCP port, pg_stat_statements loaded), with NORTAP_BENCH_PG naming it; stops the server after,
# also when the command fails. For the benchmarks run by hand, e.g.
#   bench/pg-server.sh build/bench/bench_recordset 10000000
#   bench/pg-server.sh build/bench/bench_load 50 60 1000000
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
PGBIN=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
PGROOT=$(mktemp -d /tmp/nortap-bench-pg.XXXXXX)
PGPORT=${NORTAP_BENCH_PGPORT:-54399}
as_pg() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
[ "$(id -u)" = 0 ] && chown postgres:postgres "$PGROOT"
stop() {
  if [ -f "$PGROOT/data/postmaster.pid" ]; then
    kill -INT "$(head -1 "$PGROOT/data/postmaster.pid")" 2>/dev/null || true
    for _ in $(seq 100); do [ -f "$PGROOT/data/postmaster.pid" ] || break; sleep 0.1; done
  fi
  rm -rf "$PGROOT"
}
trap stop EXIT
as_pg "$PGBIN/initdb" -D "$PGROOT/data" -U postgres -A trust -E UTF8 \
  --locale=C.UTF-8 --locale-provider=icu --icu-locale=ru-RU --no-sync >"$PGROOT/initdb.log" 2>&1 \
  || { cat "$PGROOT/initdb.log" >&2; exit 1; }
# As an office's server: the superuser by the socket's trust, every other account (the register's
# users) by its password.
printf 'local all postgres trust\nlocal all all scram-sha-256\n' >"$PGROOT/data/pg_hba.conf"
# Memory for a register of ten million points; no durability needed for a throwaway server.
as_pg "$PGBIN/pg_ctl" -D "$PGROOT/data" -l "$PGROOT/server.log" -w -o \
  "-c listen_addresses='' -k $PGROOT -p $PGPORT -c fsync=off -c synchronous_commit=off \
   -c shared_buffers=1GB -c max_connections=200 -c shared_preload_libraries=pg_stat_statements" start >/dev/null
encoded=$(printf '%s' "$PGROOT" | sed 's|/|%2F|g')
export NORTAP_BENCH_PG="postgresql://postgres@$encoded:$PGPORT/postgres"
echo "PostgreSQL for the benchmark: $NORTAP_BENCH_PG" >&2
"$@"
