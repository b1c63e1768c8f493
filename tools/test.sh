#!/usr/bin/env bash
# The one test command: installs what is missing, builds, runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
(cd build && ctest --output-on-failure -j "$(nproc)")
if compgen -G "tests/python/test_*.py" >/dev/null; then
  PYTHONPATH="$PWD/build" QUIBRA_BUILD="$PWD/build" /usr/bin/python3 -m pytest -q tests/python
fi
