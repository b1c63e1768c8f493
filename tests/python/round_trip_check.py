"""Round trips without pytest, for interpreters that lack it (a second CPython).

    PYTHONPATH=<build dir> python tests/python/round_trip_check.py
"""
import sys
from pathlib import Path

import quibra

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "bench"))
from corpus import corpus_dir  # noqa: E402

CORPUS = corpus_dir()
texts = ["", "The cat sat.", "naïve café — 日本語 😀", "  a\tb\n\n", "x " * 5000]
texts += [p.read_text(encoding="utf-8") for p in sorted(CORPUS.glob("*.txt"))]
for text in texts:
    for arg in (text, text.encode(), bytearray(text.encode())):
        stream = quibra.compress(arg)
        assert stream == quibra.compress(text)
        assert quibra.decompress(stream) == text
        assert quibra.decompress(bytearray(stream)) == text
print(f"python {sys.version.split()[0]}: {len(texts)} texts round-trip")
