#!/usr/bin/env bash
# Builds if needed and runs the examples: the module's facts, then the static
# stress analysis of a steel cantilever (arguments go to the stress example:
# output folder, cell size).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/install-deps.sh"
bash "$ROOT/scripts/build.sh" >/dev/null
export PYTHONPATH="$BUILD_DIR/python_interface${PYTHONPATH:+:$PYTHONPATH}"
OUT="${1:-$(mktemp -d)}"
/usr/bin/python3.11 "$ROOT/examples/quickstart.py" "$OUT"
exec /usr/bin/python3.11 "$ROOT/examples/stress_beam.py" "$OUT" "${@:2}"
