#!/usr/bin/env bash
# Builds if needed and runs the main example.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/install-deps.sh"
bash "$ROOT/scripts/build.sh" >/dev/null
PYTHONPATH="$BUILD_DIR/python_interface${PYTHONPATH:+:$PYTHONPATH}" \
  exec /usr/bin/python3.11 "$ROOT/examples/quickstart.py" "$@"
