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
