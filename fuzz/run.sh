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
ninja -C "$BUILD" -j"${NORTAP_JOBS:-$(nproc)}" fuzz_criteria

# libFuzzer adds what it finds to its first corpus folder: give it a scratch copy.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$BUILD/artifacts"
cp "$ROOT/fuzz/corpus/"* "$work/"
log="$BUILD/fuzz_criteria.log"
status=0
"$BUILD/fuzz/fuzz_criteria" "$work" \
  -dict="$ROOT/fuzz/criteria.dict" \
  -max_total_time="$SECONDS_PER_TARGET" -rss_limit_mb=1024 -timeout=10 -max_len=2048 \
  -artifact_prefix="$BUILD/artifacts/" -print_final_stats=1 >"$log" 2>&1 || status=$?
tail -n 40 "$log"
if [ "$status" -ne 0 ]; then
  echo "fuzz_criteria failed (status $status); the input is in $BUILD/artifacts/, the log in $log" >&2
fi
exit "$status"
