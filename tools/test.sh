#!/usr/bin/env bash
# The one test command: installs what is missing, builds, runs every part, and
# ends with one verdict line, "tests: N passed, N failed" (the unit tests and
# Python tests counted one by one, every other part as one), exiting 1 if
# anything failed. Each part also prints how long it took.
#   FUZZ_SECONDS (default 10): how long each fuzz target runs. A smoke run:
#   it catches a target that crashes at once; long runs are tools/fuzz.sh's.
set -uo pipefail
cd "$(dirname "$0")/.."
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
passed=0
failed=0

# Runs one part, shows its output, and adds its counts (tools/tally.py).
part() {
  local name=$1 start=$SECONDS status counts
  shift
  echo "== $name"
  "$@" 2>&1 | tee "$logs/part"
  status=${PIPESTATUS[0]}
  counts=$(/usr/bin/python3 tools/tally.py "$logs/part" "$status")
  passed=$((passed + ${counts% *}))
  failed=$((failed + ${counts#* }))
  echo "== $name: $(( SECONDS - start )) s, exit status $status"
  return "$status"
}

if part "build (Release, tests and benchmarks)" bash tools/build.sh; then
  part "C++ unit tests" bash -c 'cd build && ctest --output-on-failure -j "$(nproc)"'
  # The long model's mixer has a vector and a scalar form that must give the
  # same streams: the pinned and stored streams again, with the scalar form.
  part "level 2 tests with the scalar mixer (QUIBRA_SCALAR=1)" env QUIBRA_SCALAR=1 build/tests/cpp/test_level2 \
    --gtest_filter='Level2Stream.*:Level2RoundTrip.EdgeCases:*Mixer16*'
  part "C++ unit tests with index checks and UBSan" bash tools/assert_build.sh
  part "Python tests" env PYTHONPATH="$PWD/build" QUIBRA_BUILD="$PWD/build" \
    /usr/bin/python3 -m pytest -q tests/python
  part "second Python interpreter" bash tools/other_python.sh
  part "pip install and cmake --install" bash tools/pip_check.sh
  part "fuzz smoke runs" bash tools/fuzz.sh "${FUZZ_SECONDS:-10}"
fi
echo "tests: $passed passed, $failed failed"
((failed == 0))
