import os
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("QUIBRA_BUILD", ROOT / "build"))
sys.path.insert(0, str(ROOT / "bench"))
from corpus import corpus_dir  # noqa: E402

CORPUS = corpus_dir()
SAMPLE = ROOT / "samples" / "gettysburg.txt"

import pytest  # noqa: E402

needs_corpus = pytest.mark.skipif(not CORPUS.is_dir(), reason=f"no corpus at {CORPUS} (set QUIBRA_CORPUS)")

if str(BUILD) not in sys.path:
    sys.path.insert(0, str(BUILD))
