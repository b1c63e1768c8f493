"""On a clone without the corpus, every benchmark that measures on it says so
in one line and stops, instead of a traceback."""
import os
import subprocess
import sys

import pytest
from conftest import BUILD, ROOT

SCRIPTS = ["bench_peers", "bench_cli", "bench_package", "bench_short", "block_memory", "bench_level2"]


@pytest.mark.parametrize("script", SCRIPTS)
def test_without_the_corpus_one_clean_line(tmp_path, script):
    env = dict(os.environ, QUIBRA_CORPUS=str(tmp_path / "no-corpus"), PYTHONPATH=str(BUILD),
               QUIBRA_BUILD=str(BUILD))
    result = subprocess.run([sys.executable, str(ROOT / "bench" / f"{script}.py")], cwd=tmp_path, env=env,
                            capture_output=True, text=True, timeout=120)
    assert (result.returncode, result.stdout) == (1, "")
    assert result.stderr == (
        f"{script}.py measures on the Canterbury corpus's English texts (alice29.txt, asyoulik.txt, "
        f"lcet10.txt, plrabn12.txt), not found in {tmp_path / 'no-corpus'}: set QUIBRA_CORPUS to a "
        "folder holding them\n")
