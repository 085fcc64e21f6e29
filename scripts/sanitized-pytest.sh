#!/usr/bin/env bash
# Runs the Python tests against the module of the sanitizer build (build-asan,
# which scripts/test.sh makes), with AddressSanitizer and
# UndefinedBehaviorSanitizer preloaded into Debian's Python 3.11. Arguments go
# to pytest; without any, the whole suite runs on parallel workers.
#
#   scripts/sanitized-pytest.sh [PYTEST ARGS...]
#   scripts/sanitized-pytest.sh -q tests/python/test_arrays.py -k numpy
#
# Any AddressSanitizer report fails the run, also one from a child process
# whose failure a test expected; they are kept in build-asan/sanitizer-reports.
# UndefinedBehaviorSanitizer's runtime takes no log_path here: its reports go
# to the standard error of the process, which they end with status 1, and so
# fail the test that started it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SANITIZE_DIR="${SANITIZE_BUILD_DIR:-$ROOT/build-asan}"
REPORTS="$SANITIZE_DIR/sanitizer-reports"
if [ ! -d "$SANITIZE_DIR/python_interface" ]; then
  echo "sanitized-pytest: no module in $SANITIZE_DIR (scripts/test.sh builds it)" >&2
  exit 2
fi
if [ $# -eq 0 ]; then
  # 1.5 GB per worker: a worker and the child interpreter it waits for.
  workers="$(bash "$ROOT/scripts/jobs.sh" 1536)"
  set -- -q -rfEs -n "$workers" "$ROOT/tests/python"
  # The cores shared among the workers, but at least two threads each, so
  # that the parallel loops run as parallel loops.
  threads=$(($(nproc) / workers))
  export OMP_NUM_THREADS="${OMP_NUM_THREADS:-$((threads < 2 ? 2 : threads))}"
fi
rm -rf "$REPORTS" && mkdir -p "$REPORTS"

# The interpreter is not instrumented, so the runtime is preloaded; child
# interpreters and the .vdb checker inherit it and these options. Leak checks
# stay with the C++ tests: the interpreter, NumPy and pybind11 keep what they
# allocate until the process ends, and a suppression list of theirs would hide
# the bindings' own leaks behind the same frames. Python objects come from
# malloc, so that the bindings' uses of them are checked too; so are uses of
# stack frames that have returned, and globals used before they are
# initialised. A huge malloc returns null, as NumPy expects. ZANTIC_SANITIZED=1
# skips the tests marked skip_under_sanitizers (tests/python/conftest.py).
status=0
LD_PRELOAD="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)${LD_PRELOAD:+:$LD_PRELOAD}" \
ASAN_OPTIONS="halt_on_error=1:detect_leaks=0:detect_stack_use_after_return=1:check_initialization_order=1:allocator_may_return_null=1:strict_string_checks=1:log_path=$REPORTS/asan" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
PYTHONMALLOC=malloc ZANTIC_SANITIZED=1 BUILD_DIR="$SANITIZE_DIR" \
PYTHONPATH="$SANITIZE_DIR/python_interface${PYTHONPATH:+:$PYTHONPATH}" \
PYTHONDONTWRITEBYTECODE=1 ZANTIC_SOURCE_DIR="$ROOT" \
  /usr/bin/python3.11 -m pytest -p no:cacheprovider "$@" || status=$?

if compgen -G "$REPORTS/*" >/dev/null; then
  for report in "$REPORTS"/*; do
    echo "sanitizer report $report:"
    grep -E "ERROR: |runtime error|^    #[0-7] |^SUMMARY" "$report" | head -20
  done
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
