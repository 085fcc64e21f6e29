#!/usr/bin/env bash
# Configures (once) and builds pyzantic into ${BUILD_DIR:-build}: every target,
# or only the targets named as arguments.
#
#   scripts/build.sh [TARGET...]
#
# Parallel jobs: JOBS when set; otherwise one per core, as far as the memory
# available holds JOB_MEMORY_MB megabytes per job (default 2048: the heaviest
# unit, the level-set design's OpenVDB tools, needs 1.6 GB at -O3; with the
# sanitizers 2.6 GB, which scripts/test.sh asks for).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
PY=/usr/bin/python3.11
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DPython_EXECUTABLE="$PY" ${CMAKE_ARGS:-}
fi
jobs="$(bash "$ROOT/scripts/jobs.sh" "${JOB_MEMORY_MB:-2048}")"
targets=()
for t in "$@"; do targets+=(--target "$t"); done
echo "build.sh: ${*:-every target} in $BUILD_DIR, $jobs parallel jobs" \
  "($(nproc) cores, $(awk '/^MemAvailable:/ {printf "%.1f", $2 / 1048576}' /proc/meminfo) GB available)"
cmake --build "$BUILD_DIR" --parallel "$jobs" "${targets[@]}"
