#!/usr/bin/env bash
# Installs what is missing, builds, and runs every C++ and Python test.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/install-deps.sh"
bash "$ROOT/scripts/build.sh"

status=0
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)") || status=1
PYTHONPATH="$BUILD_DIR/python_interface${PYTHONPATH:+:$PYTHONPATH}" \
PYTHONDONTWRITEBYTECODE=1 ZANTIC_SOURCE_DIR="$ROOT" \
  /usr/bin/python3.11 -m pytest -q -p no:cacheprovider "$ROOT/tests/python" || status=1
exit $status
