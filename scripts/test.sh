#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: on SQLite and on a throwaway PostgreSQL
# server that lives in a temporary folder, listens only on a socket there, and is stopped at the end.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages

# The tree stays as .clang-format says; a file that is not fails the run before anything is built.
if command -v clang-format >/dev/null; then
  (cd "$ROOT" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror) \
    || { echo "Not formatted: run clang-format -i on the files above." >&2; exit 1; }
fi
build

PGBIN=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
PGROOT=$(mktemp -d)
PGPORT=54329

as_pg() {
  if [ "$(id -u)" -eq 0 ]; then (cd "$PGROOT" && runuser -u postgres -- "$@")
  else (cd "$PGROOT" && "$@")
  fi
}

stop_server() {
  local pidfile=$PGROOT/data/postmaster.pid i
  if [ -f "$pidfile" ]; then
    kill -INT "$(head -1 "$pidfile")" 2>/dev/null || true
    for i in $(seq 1 300); do [ -f "$pidfile" ] || break; sleep 0.1; done
  fi
  rm -rf "$PGROOT"
}
trap stop_server EXIT

if [ "$(id -u)" -eq 0 ]; then chown postgres:postgres "$PGROOT"; fi
as_pg "$PGBIN/initdb" -D "$PGROOT/data" -U postgres -A trust -E UTF8 \
  --locale=C.UTF-8 --locale-provider=icu --icu-locale=ru-RU --no-sync >"$PGROOT/initdb.log" 2>&1 \
  || { cat "$PGROOT/initdb.log" >&2; exit 1; }
# The registers' owner is trusted, and no superuser: it may create databases and roles, as an office's
# owner account does, so that the owner's functions run with no more than its rights. Every other
# account logs in with its password, as a register's users do on a real server.
printf 'local all postgres trust\nlocal all nortap_owner trust\nlocal all all scram-sha-256\n' \
  >"$PGROOT/data/pg_hba.conf"
as_pg "$PGBIN/pg_ctl" -D "$PGROOT/data" -l "$PGROOT/server.log" -w \
  -o "-c listen_addresses='' -k $PGROOT -p $PGPORT -c fsync=off" start >/dev/null \
  || { cat "$PGROOT/server.log" >&2; exit 1; }

# The socket folder goes into the host part of the URL percent-encoded, as libpq writes it.
encoded=$(printf '%s' "$PGROOT" | sed -e 's/%/%25/g' -e 's|/|%2F|g' -e 's/ /%20/g' -e 's/:/%3A/g' -e 's/@/%40/g')
as_pg "$PGBIN/psql" -h "$PGROOT" -p "$PGPORT" -U postgres -X -q -d postgres \
  -c "CREATE ROLE nortap_owner LOGIN CREATEDB CREATEROLE" </dev/null
export NORTAP_TEST_PG="postgresql://nortap_owner@$encoded:$PGPORT/postgres"
echo "PostgreSQL for the tests: $NORTAP_TEST_PG"

# Real Access files from Debian packages for the import tests (they skip without them).
export NORTAP_JET_FIXTURES="$BUILD/jet-fixtures"
"$ROOT/tests/fixtures/fetch_jet.sh" "$NORTAP_JET_FIXTURES" </dev/null || echo "No real Jet files: their tests are skipped." >&2

ctest --test-dir "$BUILD" --output-on-failure -j"$JOBS" </dev/null

# The Debian package of this build, unpacked and checked in a throwaway root.
make_package >/dev/null
"$ROOT/scripts/check-package.sh" </dev/null

# The whole suite once more, built with AddressSanitizer and UndefinedBehaviorSanitizer in a build
# folder of its own; any finding ends its test with a failure. The fuzz targets below carry both.
ASAN_BUILD=${NORTAP_ASAN_BUILD_DIR:-$ROOT/build-asan}
SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# -O1 and line tables only: the sanitizers' own advice, and half the compile time of -O2 -g; the
# reports still name file and line.
cmake -S "$ROOT" -B "$ASAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_C_FLAGS="$SAN" -DCMAKE_CXX_FLAGS="$SAN" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DNORTAP_BENCH=OFF >/dev/null
ninja -C "$ASAN_BUILD" -j"$JOBS"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --test-dir "$ASAN_BUILD" --output-on-failure -j"$JOBS" </dev/null

if [ -x "$ROOT/fuzz/run.sh" ]; then
  "$ROOT/fuzz/run.sh" </dev/null
elif [ -f "$ROOT/fuzz/run.sh" ]; then
  bash "$ROOT/fuzz/run.sh" </dev/null
fi
