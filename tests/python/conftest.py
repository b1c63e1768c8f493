import os
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("QUIBRA_BUILD", ROOT / "build"))
for path in (BUILD, ROOT / "bench"):
    if str(path) not in sys.path:
        sys.path.insert(0, str(path))

from corpus import corpus_dir  # noqa: E402

CORPUS = corpus_dir()
SAMPLE = ROOT / "samples" / "gettysburg.txt"

needs_corpus = pytest.mark.skipif(not CORPUS.is_dir(), reason=f"no corpus at {CORPUS} (set QUIBRA_CORPUS)")
