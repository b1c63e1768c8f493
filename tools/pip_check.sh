#!/usr/bin/env bash
# Checks that `pip install .` builds a working module, offline: a venv made from
# Debian's /usr/bin/python3 with its system packages, and no build isolation.
set -euo pipefail
cd "$(dirname "$0")/.."
venv=$(mktemp -d)
trap 'rm -rf "$venv"' EXIT
/usr/bin/python3 -m venv --system-site-packages "$venv"
"$venv/bin/pip" install --no-build-isolation --no-index -q . 2>&1 | grep -v "^$" || true
(cd "$venv" && "$venv/bin/python" -c '
import quibra
t = "Installed with pip: the cat sat on the mat."
assert quibra.decompress(quibra.compress(t)) == t
print("pip-installed module:", quibra.__file__)' 2>/dev/null)
