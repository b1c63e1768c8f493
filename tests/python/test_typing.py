"""The stubs type a program that uses the whole public API (mypy --strict)."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import BUILD

pytest.importorskip("mypy", reason="mypy is not installed (Debian: python3-mypy)")


def test_stubs_pass_mypy_strict(tmp_path):
    usage = Path(__file__).with_name("typing_usage.py")
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-error-summary",
         "--cache-dir", str(tmp_path / "cache"), str(usage)],
        capture_output=True, text=True, env=dict(os.environ, MYPYPATH=str(BUILD)))
    assert result.returncode == 0, result.stdout + result.stderr
    # and it notices a misuse
    bad = tmp_path / "bad.py"
    bad.write_text("import quibra\nx: str = quibra.decompress_bytes(b'', 1)\n"
                   "quibra.open('f', 'rb').write(1)\n")
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(tmp_path / "cache"), str(bad)],
        capture_output=True, text=True, env=dict(os.environ, MYPYPATH=str(BUILD)))
    assert result.returncode == 1
    assert result.stdout.count("error:") == 2, result.stdout
