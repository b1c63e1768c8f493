#!/usr/bin/env bash
# The one test command: installs what is missing, builds, runs every test.
#   FUZZ_SECONDS (default 30): how long each fuzz target runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
(cd build && ctest --output-on-failure -j "$(nproc)")
bash tools/assert_build.sh
PYTHONPATH="$PWD/build" QUIBRA_BUILD="$PWD/build" /usr/bin/python3 -m pytest -q tests/python
bash tools/other_python.sh
bash tools/pip_check.sh
bash tools/fuzz.sh "${FUZZ_SECONDS:-30}"
