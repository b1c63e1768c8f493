#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, ASan, UBSan and the standard library's
# index checks (-D_GLIBCXX_ASSERTIONS), and runs each one.
#   bash tools/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bash tools/setup.sh
san="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUIBRA_FUZZ=ON -DQUIBRA_TESTS=OFF -DQUIBRA_PYTHON=OFF -DQUIBRA_CLI=OFF \
  -DPython3_EXECUTABLE=/usr/bin/python3 \
  -DCMAKE_CXX_FLAGS="$san -D_GLIBCXX_ASSERTIONS -fsanitize=fuzzer-no-link" -DCMAKE_EXE_LINKER_FLAGS="$san" >/dev/null
cmake --build build-fuzz -j "$(nproc)"
for source in tests/fuzz/fuzz_*.cpp; do
  target=$(basename "$source" .cpp)
  corpus="build-fuzz/corpus-$target"
  mkdir -p "$corpus"
  echo "== $target: ${seconds}s"
  log="build-fuzz/$target.log"
  # The first input also builds the engines, which under the sanitizers on a
  # busy machine takes seconds: the limit is for hangs, not for that.
  if ! ./build-fuzz/tests/fuzz/$target -max_total_time="$seconds" -max_len=4096 -timeout=60 \
      -print_final_stats=1 "$corpus" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "$target failed" >&2
    exit 1
  fi
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)" "$log"
done
