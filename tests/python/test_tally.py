"""tools/tally.py: what tools/test.sh's verdict line counts for each part."""
import subprocess
import sys

import pytest
from conftest import ROOT

sys.path.insert(0, str(ROOT / "tools"))
from tally import tally  # noqa: E402

# (output of the part, its exit status, (passed, failed))
CASES = {
    "ctest, all passed": ("...\n100% tests passed, 0 tests failed out of 57\n", 0, (57, 0)),
    "ctest, two failed": ("97% tests passed, 2 tests failed out of 60\n", 8, (58, 2)),
    "ctest twice, the last counts": ("100% tests passed, 0 tests failed out of 5\n"
                                     "90% tests passed, 1 tests failed out of 10\n", 8, (9, 1)),
    "pytest -q": ("....s\n350 passed, 3 skipped in 100.12s (0:01:40)\n", 0, (350, 0)),
    "pytest, failures and errors": ("==== 2 failed, 348 passed, 1 error in 9.5s ====\n", 1, (348, 3)),
    "pytest, one error alone": ("1 error in 0.4s\n", 2, (0, 1)),
    "a part without tests": ("pip-installed command: quibra 0.1.0\n", 0, (1, 0)),
    "a part that failed": ("the pip-installed command fails\n", 1, (0, 1)),
    "tests passed, build failed after": ("100% tests passed, 0 tests failed out of 4\nmake: *** Error\n", 2, (4, 1)),
}


@pytest.mark.parametrize("output,status,expected", CASES.values(), ids=CASES.keys())
def test_tally(output, status, expected):
    assert tally(output, status) == expected


def test_command_line(tmp_path):
    (tmp_path / "out").write_text("3 passed, 1 failed in 0.10s\n")
    result = subprocess.run([sys.executable, str(ROOT / "tools" / "tally.py"), str(tmp_path / "out"), "1"],
                            capture_output=True, text=True, check=True)
    assert result.stdout == "3 1\n"
