#!/usr/bin/python3
"""SHA-256 over the level-1 streams of a fixed set of varied texts.

    PYTHONPATH=BUILD_DIR /usr/bin/python3 tools/stream_digest.py [--list]

Level 1's one-shot stream never changes: a change to the coder must leave this
digest as it was. Build the commit before the change in another folder, run the
script (from one checkout) once with each build's folder on PYTHONPATH, and
compare the two lines. The texts come from the repository (the sample, the
word list) and a seeded generator: sizes from nothing to several MB, prose of
common and rare words, case variants, words outside the vocabulary, numbers and
punctuation, whitespace runs, passages repeated near and far, long runs of one
or two records, text past the repeat window's record count, and random bytes.
With --list, each text's size and its stream's SHA-256 are printed as well.
"""
import hashlib
import itertools
import random
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]


def import_quibra():
    try:
        import quibra
    except ImportError:
        sys.path.insert(0, str(REPO / "build"))
        import quibra
    return quibra


def vocabulary():
    lines = (REPO / "src/lexicon/data/word_list.txt").read_text(encoding="utf-8").split("\n")
    return [w.strip() for w in lines if w.strip()]


def zipf_words(rng, words, count, top, cumulative={}):
    """count words, the k-th drawn with weight 1/k, from the first `top`."""
    if top not in cumulative:
        cumulative[top] = list(itertools.accumulate(1 / (k + 1) for k in range(top)))
    return rng.choices(words[:top], cum_weights=cumulative[top], k=count)


def made_up_word(rng):
    return "".join(rng.choice("bcdfghjklmnpqrstvwxzaeiouy") for _ in range(rng.randint(1, 14)))


def vary_case(rng, word):
    r = rng.random()
    if r < 0.08:
        return word.capitalize()
    if r < 0.10:
        return word.upper()
    if r < 0.11:
        return "".join(c.upper() if rng.random() < 0.5 else c for c in word)
    return word


SEPARATORS = [" "] * 40 + ["", "  ", "\n", "\n\n", "\t", " \n", "   \t  ", "\r\n"]
PUNCTUATION = [",", ".", ";", ":", "!", "?", "'", '"', "(", ")", "-", "--", "...", "1", "42", "1999", "3.14"]


def prose(rng, words, size, top=20000, odd=0.03):
    """Generated text of about `size` characters: Zipf words with case variants, some made up,
    punctuation and whitespace runs."""
    parts, length = [], 0
    while length < size:
        for word in zipf_words(rng, words, 4096, top):
            r = rng.random()
            if r < odd:
                word = made_up_word(rng)
            elif r < odd + 0.06:
                word = rng.choice(PUNCTUATION)
            piece = vary_case(rng, word) + rng.choice(SEPARATORS)
            parts.append(piece)
            length += len(piece)
    return "".join(parts)[:size]


def with_repeats(rng, text, count, longest):
    """The text with `count` passages of it copied elsewhere in it, at any distance."""
    if len(text) < 2:
        return text
    for _ in range(count):
        start = rng.randrange(len(text) - 1)
        passage = text[start:start + rng.randint(1, longest)]
        at = rng.randrange(len(text))
        text = text[:at] + passage + text[at:]
    return text


def texts():
    rng = random.Random(20261216)
    words = vocabulary()
    sample = (REPO / "samples/gettysburg.txt").read_text(encoding="utf-8")
    out = [("", "empty"), (" ", "one space"), ("\n\n  ", "whitespace only"), ("a", "one letter"),
           ("The", "one word"), ("the the the the", "one word repeated")]
    for n in (1, 2, 3, 5, 8, 13, 21, 40, 80, 140, 300, 700, len(sample)):
        out.append((sample[:n], f"sample, first {n}"))
    out.append((sample * 50, "sample 50 times"))
    out.append((sample.upper(), "sample in capitals"))
    out.append((sample.swapcase(), "sample, case swapped"))
    for k in range(170):
        size = rng.choice([20, 60, 100, 140, 400, 2000, 10000])
        out.append((prose(rng, words, size, top=rng.choice([500, 5000, len(words)])), f"prose {k}, {size}"))
    for k in range(40):
        size = rng.choice([1000, 30000, 200000])
        base = prose(rng, words, size, top=rng.choice([300, 3000, 30000]))
        out.append((with_repeats(rng, base, rng.randint(1, 60), rng.choice([10, 200, 5000])), f"repeats {k}"))
    for k in range(20):
        out.append((" ".join(made_up_word(rng) for _ in range(rng.randint(1, 3000))), f"made-up words {k}"))
    for k in range(20):
        size = rng.choice([3, 50, 1000, 40000])
        out.append((bytes(rng.randrange(256) for _ in range(size)), f"random bytes {k}, {size}"))
    for k in range(10):
        alphabet = rng.choice([b"ab", b"a ", b"\x00\xff", b"the cat ", b"x"])
        out.append((bytes(rng.choice(alphabet) for _ in range(rng.choice([10, 5000, 100000]))), f"two symbols {k}"))
    for k, cycle in enumerate(["a b ", "the cat sat on the mat ", "x", ", ", "of the "]):
        out.append((cycle * (300000 // len(cycle)), f"cycle {k}"))
    for k in range(8):
        size = rng.choice([1_000_000, 3_000_000, 6_000_000])
        base = prose(rng, words, size, top=rng.choice([2000, 20000, len(words)]))
        out.append((with_repeats(rng, base, 200, 3000), f"large {k}, {size}"))
    # More records than the repeat window holds (2,000,000): a passage seen
    # before the window's start and again after it.
    tiny = prose(rng, ["a", "b", "c", "i", ",", "x"], 4_800_000, top=6, odd=0)
    marker = prose(rng, words, 2000, top=len(words))
    out.append((marker + tiny + marker + tiny[:50000] + marker, "past the window"))
    return out


def main():
    quibra = import_quibra()
    listing = "--list" in sys.argv[1:]
    digest = hashlib.sha256()
    cases = texts()
    total = 0
    for text, name in cases:
        stream = quibra.compress(text)
        if quibra.decompress_bytes(stream, -1) != (text.encode("utf-8") if isinstance(text, str) else text):
            sys.exit(f"{name}: round trip failed")
        digest.update(len(stream).to_bytes(8, "little") + stream)
        total += len(text)
        if listing:
            print(f"{hashlib.sha256(stream).hexdigest()[:16]}  {len(text):>9}  {name}")
    print(f"{digest.hexdigest()}  {len(cases)} texts, {total:,} characters, {quibra.__file__}")


if __name__ == "__main__":
    main()
