#!/usr/bin/env bash
# Checks the two ways of installing, offline:
# - `pip install .` in a venv made from Debian's /usr/bin/python3 with its system
#   packages (setuptools, wheel) and no build isolation, as the README says:
#   the module imports and works, the `quibra` command is on the venv's PATH and
#   its manual page in the venv's share/man/man1;
# - `cmake --install` of build/ puts the command in bin/, the manual page in
#   share/man/man1, and the module nowhere unless asked.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
venv="$work/venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
"$venv/bin/pip" install --no-build-isolation --no-index -q . 2>&1 | grep -v "^$" || true
(cd "$work" && "$venv/bin/python" -c '
import quibra
t = "Installed with pip: the cat sat on the mat."
assert quibra.decompress(quibra.compress(t)) == t
import io, os
f = io.BytesIO()
with quibra.open(f, "wb") as out:
    out.write(t)
assert quibra.open(io.BytesIO(f.getvalue())).read() == t.encode()
here = os.path.dirname(quibra.__file__)
assert {"py.typed", "__init__.pyi"} <= set(os.listdir(here)), os.listdir(here)
print("pip-installed module:", quibra.__file__)' 2>/dev/null)
command=$(cd "$work" && PATH="$venv/bin:$PATH" command -v quibra)
[ "$command" = "$venv/bin/quibra" ] || { echo "pip did not install the quibra command into $venv/bin" >&2; exit 1; }
round_trip=$(echo "The command from pip." | "$command" | "$command" -d)
[ "$round_trip" = "The command from pip." ] || { echo "the pip-installed command fails" >&2; exit 1; }
echo "pip-installed command: $("$command" --version)"
# man looks for pages in ../share/man beside each bin/ on PATH.
cmp -s "$venv/share/man/man1/quibra.1" docs/quibra.1 || {
  echo "pip did not install the manual page into $venv/share/man/man1" >&2; exit 1; }
echo "pip-installed manual page: $venv/share/man/man1/quibra.1"

cmake --install build --prefix "$work/prefix" >/dev/null
installed=$(cd "$work/prefix" && find . -type f | sort | tr '\n' ' ')
[ "$installed" = "./bin/quibra ./share/man/man1/quibra.1 " ] || {
  echo "cmake --install put in the prefix: $installed" >&2; exit 1; }
echo "cmake --install: $installed"
