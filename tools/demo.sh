#!/usr/bin/env bash
# The main job: install what building and the comparison need, build the
# Python module and the command, then compress FILE (default: Moby-Dick, a
# 1.2 MB English text in the repository) with the command at both levels and
# through Python, beside gzip, bzip2, xz, zstd and brotli, verifying every
# round trip.
set -euo pipefail
usage="usage: bash tools/demo.sh [FILE]   (FILE: a text; default samples/moby-dick.txt)"
root="$(cd "$(dirname "$0")/.." && pwd)"

# The arguments are checked first, so that a mistake costs no install or build.
case "${1:-}" in
  -h|--help) echo "$usage"; exit 0 ;;
  -*) [ "$1" = - ] || { echo "demo: unknown option $1; $usage" >&2; exit 2; } ;;
esac
if (($# > 1)); then echo "demo: one FILE at most, got $#; $usage" >&2; exit 2; fi
file="${1:-$root/samples/moby-dick.txt}"
if [ -d "$file" ]; then echo "demo: $file: is a directory, not a text file" >&2; exit 1; fi
if [ ! -e "$file" ]; then echo "demo: $file: no such file" >&2; exit 1; fi
if [ ! -r "$file" ]; then echo "demo: $file: not readable" >&2; exit 1; fi

start=$SECONDS
step() { echo "demo [$((SECONDS - start)) s]: $*"; }

step "checking the packages the build and the comparison need"
bash "$root/tools/setup.sh" demo
if [ ! -f "$root/build/CMakeCache.txt" ]; then
  # A fresh tree: only the module and the command, without the unit tests and
  # benchmarks (tools/build.sh turns those on again).
  step "configuring build/"
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DPython3_EXECUTABLE=/usr/bin/python3 \
    -DQUIBRA_TESTS=OFF -DQUIBRA_BENCH=OFF >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
fi
step "building the Python module and the command (a few minutes the first time)"
cmake --build "$root/build" --target quibra quibra_cli -j "$(nproc)"
step "compressing $file (level 2 takes a few seconds a megabyte)"
/usr/bin/python3 "$root/tools/demo.py" "$file"
step "done"
