#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds, and runs every C++
# and Python test; then builds everything with the sanitizers and runs the C++
# and the Python tests again. Every stage runs even when an earlier one fails;
# the last lines name the stages and tests that failed. Parallel jobs follow
# the cores and the memory available (scripts/jobs.sh); JOBS=n sets them all.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
SANITIZE_DIR="${SANITIZE_BUILD_DIR:-$ROOT/build-asan}"
bash "$ROOT/scripts/install-deps.sh"

failed=()
LOGS="$(mktemp -d)"
trap 'rm -rf "$LOGS"' EXIT

# One formatting for the whole tree: drift fails the run (scripts/format.sh fixes it).
bash "$ROOT/scripts/format.sh" --check 2>&1 | tee "$LOGS/format.log" || failed+=("format check")
# Includes point down the subsystem order, save the listed exceptions.
bash "$ROOT/scripts/layers.sh" --check 2>&1 | tee "$LOGS/layers.log" || failed+=("layers check")

bash "$ROOT/scripts/build.sh" 2>&1 | tee "$LOGS/build.log" || failed+=("build")
# The largest test process takes 250 MB; 1 GB each leaves room for the sanitizers.
TEST_JOBS="$(bash "$ROOT/scripts/jobs.sh" 1024)"
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$TEST_JOBS") || failed+=("ctest ($BUILD_DIR)")
PYTHONPATH="$BUILD_DIR/python_interface${PYTHONPATH:+:$PYTHONPATH}" \
PYTHONDONTWRITEBYTECODE=1 ZANTIC_SOURCE_DIR="$ROOT" \
  /usr/bin/python3.11 -m pytest -q -rfE -p no:cacheprovider "$ROOT/tests/python" 2>&1 |
  tee "$LOGS/pytest.log" || failed+=("pytest")

# The C++ tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer
# in a second build folder; a sanitizer report ends its test with a failure.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# The heaviest unit needs 2.6 GB with the sanitizers.
BUILD_DIR="$SANITIZE_DIR" JOB_MEMORY_MB=2700 \
CMAKE_ARGS="-DZANTIC_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O1 -DCMAKE_C_FLAGS_DEBUG=-O1" \
  bash "$ROOT/scripts/build.sh" 2>&1 | tee "$LOGS/sanitizer-build.log" || failed+=("sanitizer build")
(cd "$SANITIZE_DIR" && ctest --output-on-failure -j "$(bash "$ROOT/scripts/jobs.sh" 1024)") || failed+=("ctest ($SANITIZE_DIR)")

# The Python tests against the sanitizer build's module, ASan and UBSan
# preloaded into the interpreter; a report fails the stage.
bash "$ROOT/scripts/sanitized-pytest.sh" 2>&1 | tee "$LOGS/sanitizer-pytest.log" ||
  failed+=("pytest ($SANITIZE_DIR)")

if [ ${#failed[@]} -eq 0 ]; then
  echo "test.sh: every stage passed"
  exit 0
fi
# A summary at the very end, where a truncated log still shows it.
echo
echo "test.sh: FAILED stages: $(IFS=', '; echo "${failed[*]}")"
grep -E "not formatted|^  " "$LOGS/format.log" 2>/dev/null | head -20 || true
grep -E "not in scripts/layers.allowed|^layers: no subsystem" "$LOGS/layers.log" 2>/dev/null | head -20 || true
for log in build sanitizer-build; do
  if [ -f "$LOGS/$log.log" ] && grep -qE "^FAILED: |error:|No space left|Killed signal" "$LOGS/$log.log"; then
    echo "$log: what failed (and the disk left):"
    grep -E "^FAILED: |error:|No space left|Killed signal|collect2|ld: " "$LOGS/$log.log" | cut -c1-300 | head -20
    df -h "$ROOT" | tail -1
  fi
done
for dir in "$BUILD_DIR" "$SANITIZE_DIR"; do
  if [[ " ${failed[*]} " == *"ctest ($dir)"* ]] && [ -s "$dir/Testing/Temporary/LastTestsFailed.log" ]; then
    echo "failed C++ tests in $dir:"
    sed 's/^/  /' "$dir/Testing/Temporary/LastTestsFailed.log" | head -40
  fi
done
for log in pytest sanitizer-pytest; do
  if grep -qE "^(FAILED|ERROR) " "$LOGS/$log.log" 2>/dev/null; then
    echo "$log:"
    grep -E "^(FAILED|ERROR) " "$LOGS/$log.log" | head -40
  fi
done
grep -A30 -E "^sanitizer report " "$LOGS/sanitizer-pytest.log" 2>/dev/null | head -60 || true
exit 1
