#!/usr/bin/env bash
# The main job: install what is missing, build, then compress FILE (default: a
# sample text in the repository), verify the round trip and compare with zlib,
# bz2 and lzma.   bash tools/demo.sh [FILE]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/tools/build.sh" >/dev/null
exec /usr/bin/python3 "$root/tools/demo.py" "$@"
