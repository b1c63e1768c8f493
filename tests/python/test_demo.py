"""tools/demo.sh answers --help and refuses bad arguments in one line, before it
installs or builds anything (it would print its first step line otherwise);
tools/demo.py prints its table with every compressor's row."""
import os
import shutil
import subprocess
import sys

import pytest
from conftest import BUILD, ROOT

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


PEERS = ("gzip", "bzip2", "xz", "zstd", "brotli")


@pytest.mark.skipif(any(shutil.which(p) is None for p in PEERS) or not (BUILD / "src" / "cli" / "quibra").is_file(),
                    reason="needs the command built and gzip, bzip2, xz, zstd, brotli (bash tools/setup.sh demo)")
def test_demo_table_has_every_row_and_verifies_round_trips():
    result = subprocess.run([sys.executable, "tools/demo.py", "samples/gettysburg.txt"], cwd=ROOT,
                            capture_output=True, text=True, timeout=600,
                            env=dict(os.environ, QUIBRA_BUILD=str(BUILD)))
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == "gettysburg.txt: 1,513 bytes"
    rows = {line[:32].strip(): line[32:].split() for line in lines[2:11]}
    assert list(rows) == ["quibra (level 2, default)", "quibra -1 (level 1)", "quibra.open (Python, level 2)",
                          "quibra.compress (Python, lvl 1)", "gzip -9", "bzip2 -9", "xz -9e", "zstd -19",
                          "brotli -q 11"]
    for name, (size, ratio, compress_speed, decompress_speed) in rows.items():
        assert float(ratio) == pytest.approx(1513 / int(size.replace(",", "")), abs=0.006), name
        assert float(compress_speed) > 0 and float(decompress_speed) > 0, name
    # The command and the package write the same level-2 file.
    assert rows["quibra (level 2, default)"][0] == rows["quibra.open (Python, level 2)"][0]
    assert lines[11] == "every round trip verified"
    assert lines[12].startswith("Level 2 (the default)") and "Level 1 (quibra -1" in result.stdout
