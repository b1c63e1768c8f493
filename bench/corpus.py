"""Where the measuring texts and the build are, for every Python script and test:
the corpus at $QUIBRA_CORPUS, else shared/corpus beside the repository; the
build at $QUIBRA_BUILD, else build/ in the repository."""
import os
import sys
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


# The corpus: the four English texts of the Canterbury corpus, kept outside
# the repository.
CORPUS_TEXTS = ("alice29.txt", "asyoulik.txt", "lcet10.txt", "plrabn12.txt")


def need_corpus() -> Path:
    """The corpus folder; without its texts, exits with one line saying what is needed."""
    folder = corpus_dir()
    missing = [name for name in CORPUS_TEXTS if not (folder / name).is_file()]
    if missing:
        sys.exit(f"{Path(sys.argv[0]).name} measures on the Canterbury corpus's English texts "
                 f"({', '.join(CORPUS_TEXTS)}), not found in {folder}: set QUIBRA_CORPUS to a folder "
                 f"holding them")
    return folder
