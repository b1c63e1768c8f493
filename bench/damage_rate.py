#!/usr/bin/env python3
"""How often does a damaged stream decode quietly into another text?

The one-shot stream carries no checksum. The decompressor checks what every
well-formed stream does (its payload layout, and that the coder ends exactly at
the end of the payload in its start state), which catches truncation and most
damage, but not all: a flipped bit in a raw field just names another word.
This prints, per stream size, how every truncation and a few hundred random
bit flips end: rejected with an error, or decoded into some other text.

    PYTHONPATH=build /usr/bin/python3 bench/damage_rate.py
"""
import random
import sys

from corpus import build_dir, corpus_dir

if __name__ == "__main__":
    # Run as a script, it measures the build; imported (by the tests), it uses
    # whatever quibra its importer has.
    sys.path.insert(0, str(build_dir()))
import quibra  # noqa: E402

# Every failure a damaged stream may cause; anything else is a fault.
DOCUMENTED = (ValueError, RuntimeError, MemoryError)


def outcome(stream: bytes, text: str) -> str:
    """'rejected', 'silent' (another text) or 'same' (the original text)."""
    try:
        result = quibra.decompress(stream)
    except DOCUMENTED:
        return "rejected"
    return "same" if result == text else "silent"


def damaged_streams(stream: bytes, flips: int, rng: random.Random):
    # Cutting everything leaves the empty stream, which is the empty text: no
    # format without a header could tell that apart, so it is not counted.
    for cut in range(1, len(stream)):
        yield "truncation", stream[:cut]
    for _ in range(flips):
        bit = rng.randrange(len(stream) * 8)
        damaged = bytearray(stream)
        damaged[bit // 8] ^= 1 << (bit % 8)
        yield "bit flip", bytes(damaged)


def tally(text: str, flips: int, seed: int = 1) -> dict:
    stream = quibra.compress(text)
    counts: dict = {}
    for kind, damaged in damaged_streams(stream, flips, random.Random(seed)):
        key = (kind, outcome(damaged, text))
        counts[key] = counts.get(key, 0) + 1
    return counts


def sample_texts() -> dict:
    texts = {"sentence": "The cat sat on the mat, and then it slept."}
    corpus = corpus_dir() / "alice29.txt"
    if corpus.is_file():
        body = corpus.read_text(encoding="latin-1")
        texts.update(paragraph=body[3000:3600], chapter=body[:12000])
    return texts


def main() -> None:
    print(f"{'text':<10} {'bytes':>6} {'damage':<11} {'tried':>6} {'rejected':>9} {'silent':>7} {'rate':>7}")
    for name, text in sample_texts().items():
        counts = tally(text, flips=300)
        size = len(quibra.compress(text))
        for kind in ("truncation", "bit flip"):
            tried = sum(v for (k, _), v in counts.items() if k == kind)
            rejected = counts.get((kind, "rejected"), 0)
            silent = counts.get((kind, "silent"), 0)
            print(f"{name:<10} {size:>6} {kind:<11} {tried:>6} {rejected:>9} {silent:>7} {silent / tried:>7.1%}")


if __name__ == "__main__":
    main()
