"""Where the benchmark texts are: $QUIBRA_CORPUS, else ../shared/corpus beside
the repository, else /work/shared/corpus."""
import os
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def corpus_dir() -> Path:
    if "QUIBRA_CORPUS" in os.environ:
        return Path(os.environ["QUIBRA_CORPUS"])
    beside = ROOT.parent / "shared" / "corpus"
    return beside if beside.is_dir() else Path("/work/shared/corpus")
