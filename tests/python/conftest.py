import os
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("QUIBRA_BUILD", ROOT / "build"))
sys.path.insert(0, str(ROOT / "bench"))
from corpus import corpus_dir  # noqa: E402

CORPUS = corpus_dir()

if str(BUILD) not in sys.path:
    sys.path.insert(0, str(BUILD))
