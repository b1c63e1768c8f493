#!/usr/bin/env bash
# The main job: install what building needs, build the Python module, then
# compress FILE (default: a sample text in the repository), verify the round
# trip and compare with zlib, bz2 and lzma.
set -euo pipefail
usage="usage: bash tools/demo.sh [FILE]   (FILE: a UTF-8 text; default samples/gettysburg.txt)"
root="$(cd "$(dirname "$0")/.." && pwd)"

# The arguments are checked first, so that a mistake costs no install or build.
case "${1:-}" in
  -h|--help) echo "$usage"; exit 0 ;;
  -*) [ "$1" = - ] || { echo "demo: unknown option $1; $usage" >&2; exit 2; } ;;
esac
if (($# > 1)); then echo "demo: one FILE at most, got $#; $usage" >&2; exit 2; fi
file="${1:-$root/samples/gettysburg.txt}"
if [ -d "$file" ]; then echo "demo: $file: is a directory, not a text file" >&2; exit 1; fi
if [ ! -e "$file" ]; then echo "demo: $file: no such file" >&2; exit 1; fi
if [ ! -r "$file" ]; then echo "demo: $file: not readable" >&2; exit 1; fi

start=$SECONDS
step() { echo "demo [$((SECONDS - start)) s]: $*"; }

step "checking the packages the build needs"
bash "$root/tools/setup.sh" build
if [ ! -f "$root/build/CMakeCache.txt" ]; then
  # A fresh tree: only the module, without the unit tests and benchmarks
  # (tools/build.sh turns those on again).
  step "configuring build/"
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DPython3_EXECUTABLE=/usr/bin/python3 \
    -DQUIBRA_TESTS=OFF -DQUIBRA_BENCH=OFF >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
fi
step "building the Python module (a few minutes the first time)"
cmake --build "$root/build" --target quibra -j "$(nproc)"
step "compressing $file"
/usr/bin/python3 "$root/tools/demo.py" "$file"
