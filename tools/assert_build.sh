#!/usr/bin/env bash
# Builds the C++ unit tests with the standard library's checks on
# (-D_GLIBCXX_ASSERTIONS: an index past a std::array or std::vector aborts)
# and UndefinedBehaviorSanitizer trapping, in build-assert/, and runs them.
# A write past a container that stays inside its object is invisible to ASan;
# these checks catch it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
flags="-D_GLIBCXX_ASSERTIONS -fsanitize=undefined -fno-sanitize-recover=undefined"
cmake -S . -B build-assert -DCMAKE_BUILD_TYPE=Release -DPython3_EXECUTABLE=/usr/bin/python3 \
  -DQUIBRA_TESTS=ON -DQUIBRA_PYTHON=OFF -DQUIBRA_CLI=OFF -DQUIBRA_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=undefined" >/dev/null
cmake --build build-assert -j "$(nproc)"
(cd build-assert && ctest --output-on-failure -j "$(nproc)")
