#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds, and runs every C++
# and Python test; then builds the C++ tests with the sanitizers and runs them
# again.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/install-deps.sh"

status=0
# One formatting for the whole tree: drift fails the run (scripts/format.sh fixes it).
bash "$ROOT/scripts/format.sh" --check || status=1

bash "$ROOT/scripts/build.sh"
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)") || status=1
PYTHONPATH="$BUILD_DIR/python_interface${PYTHONPATH:+:$PYTHONPATH}" \
PYTHONDONTWRITEBYTECODE=1 ZANTIC_SOURCE_DIR="$ROOT" \
  /usr/bin/python3.11 -m pytest -q -p no:cacheprovider "$ROOT/tests/python" || status=1

# The C++ tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer
# in a second build folder; a sanitizer report ends its test with a failure.
SANITIZE_DIR="${SANITIZE_BUILD_DIR:-$ROOT/build-asan}"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
BUILD_DIR="$SANITIZE_DIR" \
CMAKE_ARGS="-DZANTIC_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O1 -DCMAKE_C_FLAGS_DEBUG=-O1" \
  bash "$ROOT/scripts/build.sh" || status=1
(cd "$SANITIZE_DIR" && ctest --output-on-failure -j "$(nproc)") || status=1
exit $status
