#!/usr/bin/env bash
# Configures (once) and builds pyzantic into ${BUILD_DIR:-build}.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
PY=/usr/bin/python3.11
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DPython_EXECUTABLE="$PY" ${CMAKE_ARGS:-}
fi
cmake --build "$BUILD_DIR" --parallel "${JOBS:-$(nproc)}"
