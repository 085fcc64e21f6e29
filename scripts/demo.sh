#!/usr/bin/env bash
# Builds what the examples need (the Python module with its .vdb checker, and
# the foundation's demo program; the tests and benchmarks are left to
# scripts/test.sh) and runs the examples: the module's facts, the static stress
# analysis of a steel cantilever (arguments go to the stress example: output
# folder, cell size), then a shelf bracket in millimetres. JOBS=n sets the
# parallel compile jobs (default: what the cores and the free memory take).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/install-deps.sh"
start=$SECONDS
bash "$ROOT/scripts/build.sh" pyzantic foundation_demo
echo "demo.sh: built in $((SECONDS - start)) s"
export PYTHONPATH="$BUILD_DIR/python_interface${PYTHONPATH:+:$PYTHONPATH}"
OUT="${1:-$(mktemp -d)}"
mkdir -p "$OUT"
/usr/bin/python3.11 "$ROOT/examples/quickstart.py" "$OUT"
/usr/bin/python3.11 "$ROOT/examples/stress_beam.py" "$OUT" "${@:2}"
exec /usr/bin/python3.11 "$ROOT/examples/bracket.py" "$OUT"
