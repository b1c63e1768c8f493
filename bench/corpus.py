"""Where the measuring texts and the build are, for every Python script and test:
the corpus at $QUIBRA_CORPUS, else shared/corpus beside the repository; the
build at $QUIBRA_BUILD, else build/ in the repository."""
import os
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def corpus_dir() -> Path:
    if os.environ.get("QUIBRA_CORPUS"):
        return Path(os.environ["QUIBRA_CORPUS"])
    return ROOT.parent / "shared" / "corpus"


def build_dir() -> Path:
    if os.environ.get("QUIBRA_BUILD"):
        return Path(os.environ["QUIBRA_BUILD"])
    return ROOT / "build"
