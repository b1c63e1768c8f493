"""tools/demo.sh answers --help and refuses bad arguments in one line, before it
installs or builds anything (it would print its first step line otherwise)."""
import subprocess

import pytest
from conftest import ROOT

# (arguments, exit status, start of the one line it prints)
CASES = {
    "help": (["--help"], 0, "usage: bash tools/demo.sh [FILE]"),
    "-h": (["-h"], 0, "usage: bash tools/demo.sh [FILE]"),
    "missing file": (["no-such-file.txt"], 1, "demo: no-such-file.txt: no such file"),
    "directory": (["samples"], 1, "demo: samples: is a directory"),
    "two files": (["README.md", "LICENSE"], 2, "demo: one FILE at most, got 2"),
    "unknown option": (["--fast"], 2, "demo: unknown option --fast"),
}


@pytest.mark.parametrize("args,status,line", CASES.values(), ids=CASES.keys())
def test_demo_arguments(args, status, line):
    result = subprocess.run(["bash", "tools/demo.sh", *args], cwd=ROOT, capture_output=True,
                            text=True, timeout=60)
    printed = (result.stdout + result.stderr).splitlines()
    assert result.returncode == status
    assert len(printed) == 1 and printed[0].startswith(line)
