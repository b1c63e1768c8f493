#!/usr/bin/env bash
# Where pyenv manages a CPython 3.9, build the module for it as well, run the
# round trips under it, and check that a module built for one interpreter
# version refuses to import under another.
set -euo pipefail
cd "$(dirname "$0")/.."
py39=""
if command -v pyenv >/dev/null; then
  py39=$(ls -d "$(pyenv root)"/versions/3.9*/bin/python3.9 2>/dev/null | head -n 1 || true)
fi
if [ -z "$py39" ]; then
  echo "no CPython 3.9 here: skipping the second interpreter"
  exit 0
fi
cmake -S . -B build-py39 -DCMAKE_BUILD_TYPE=Release -DPython3_EXECUTABLE="$py39" \
  -DQUIBRA_TESTS=OFF -DQUIBRA_CLI=OFF >/dev/null
cmake --build build-py39 --target quibra -j "$(nproc)"
PYTHONPATH="$PWD/build-py39" "$py39" tests/python/round_trip_check.py 2>/dev/null

# Under a plain name any interpreter will load the file, so the version check decides.
check_mismatch() {  # module file, interpreter that must refuse it
  local dir; dir=$(mktemp -d)
  cp "$1" "$dir/_quibra.so"
  PYTHONPATH="$dir" "$2" -c '
import sys
try:
    import _quibra
except ImportError as e:
    assert str(e).startswith("Python version mismatch: module was compiled for Python 3."), e
    print("refused as expected:", e)
else:
    sys.exit("a module built for another Python version was imported")'
  rm -rf "$dir"
}
check_mismatch "$(ls build-py39/quibra/_quibra*.so)" /usr/bin/python3
check_mismatch "$(ls build/quibra/_quibra*.so)" "$py39"
