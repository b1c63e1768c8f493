#!/usr/bin/env bash
# Configures and builds the Release tree in build/ (library, Python module,
# command, unit tests and benchmarks) with Debian's /usr/bin/python3, level 1
# link-time optimised and the core profile-guided (QUIBRA_LTO, QUIBRA_PGO in
# CMakeLists.txt), so the tests and benchmarks run the code that ships.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPython3_EXECUTABLE=/usr/bin/python3 \
  -DQUIBRA_TESTS=ON -DQUIBRA_BENCH=ON -DQUIBRA_LTO=ON -DQUIBRA_PGO=ON >/dev/null
cmake --build build -j "$(nproc)"
