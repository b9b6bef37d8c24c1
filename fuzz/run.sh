#!/usr/bin/env bash
# Builds the fuzz targets with clang in their own build folder and runs each briefly on its seed
# corpus. FUZZ_SECONDS sets the time per target (default 30). A failing input is kept in
# build-fuzz/artifacts/ and the script exits non-zero.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${NORTAP_FUZZ_BUILD:-$ROOT/build-fuzz}
SECONDS_PER_TARGET=${FUZZ_SECONDS:-30}

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DNORTAP_FUZZ=ON >/dev/null
ninja -C "$BUILD" -j"${NORTAP_JOBS:-$(nproc)}" fuzz_criteria fuzz_mdbreader mdb_seeds

# libFuzzer adds what it finds to its first corpus folder: give it a scratch copy.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$BUILD/artifacts" "$work/criteria" "$work/mdb"
cp "$ROOT/fuzz/corpus/"* "$work/criteria/"
"$BUILD/fuzz/mdb_seeds" "$work/mdb"

status=0
run() { # target corpus options...
  local target=$1 corpus=$2 rc=0
  shift 2
  local log="$BUILD/$target.log"
  TMPDIR="$work" "$BUILD/fuzz/$target" "$corpus" "$@" \
    -max_total_time="$SECONDS_PER_TARGET" -rss_limit_mb=1024 -timeout=10 \
    -artifact_prefix="$BUILD/artifacts/$target-" -print_final_stats=1 >"$log" 2>&1 || rc=$?
  tail -n 20 "$log"
  if [ "$rc" -ne 0 ]; then
    echo "$target failed (status $rc); the input is in $BUILD/artifacts/, the log in $log" >&2
    status=$rc
  fi
}
run fuzz_criteria "$work/criteria" -dict="$ROOT/fuzz/criteria.dict" -max_len=2048
run fuzz_mdbreader "$work/mdb" -max_len=131072
exit "$status"
