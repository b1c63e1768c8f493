import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))
from corpus import build_dir, corpus_dir  # noqa: E402

BUILD = build_dir()
if str(BUILD) not in sys.path:
    sys.path.insert(0, str(BUILD))
CORPUS = corpus_dir()
SAMPLE = ROOT / "samples" / "gettysburg.txt"

needs_corpus = pytest.mark.skipif(not CORPUS.is_dir(), reason=f"no corpus at {CORPUS} (set QUIBRA_CORPUS)")


def read_varint(data, at):
    """The varint (seven bits a byte, lowest first) at `at` in `data`, and
    where it ends."""
    value = shift = 0
    while True:
        value |= (data[at] & 0x7F) << shift
        shift += 7
        at += 1
        if data[at - 1] < 0x80:
            return value, at
