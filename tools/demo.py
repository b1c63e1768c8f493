#!/usr/bin/env python3
"""Compress one text with quibra, check the round trip, and set it beside zlib, bz2 and lzma.

    /usr/bin/python3 tools/demo.py [FILE]     (default: samples/gettysburg.txt)
"""
import bz2
import lzma
import statistics
import sys
import time
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "build"))
import quibra  # noqa: E402


def best_time(fn, arg, repeats: int, budget: float = 0.5) -> float:
    """Median of up to `repeats` runs; after three, stops once `budget` seconds
    are spent, so that a slow peer (lzma -9e sets up 64 MiB per call) does not
    keep the demo waiting."""
    times = []
    while len(times) < repeats and (len(times) < 3 or sum(times) < budget):
        start = time.perf_counter()
        fn(arg)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main() -> None:
    if len(sys.argv) > 2:
        sys.exit("usage: demo.py [FILE]")
    path = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "samples" / "gettysburg.txt"
    try:
        data = path.read_bytes()
    except OSError as error:
        sys.exit(f"demo: {path}: {error.strerror}")
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        sys.exit(f"{path} is not UTF-8 text; the quibra command compresses any bytes")
    quibra.compress(b"")  # build the engine once, outside the timings
    repeats = max(3, min(50, int(2e6 / max(len(data), 1))))
    peers = {
        "quibra": (quibra.compress, quibra.decompress, text),
        "zlib 9": (lambda b: zlib.compress(b, 9), zlib.decompress, data),
        "bz2 9": (lambda b: bz2.compress(b, 9), bz2.decompress, data),
        "lzma 9e": (lambda b: lzma.compress(b, preset=9 | lzma.PRESET_EXTREME), lzma.decompress, data),
    }
    print(f"{path}: {len(data):,} bytes")
    print(f"{'':<9}{'size':>10}{'ratio':>8}{'bits/byte':>11}{'comp MB/s':>11}{'dec MB/s':>10}")
    for name, (comp, decomp, arg) in peers.items():
        packed = comp(arg)
        back = decomp(packed)
        if back != arg:
            sys.exit(f"{name}: round trip FAILED")
        c = best_time(comp, arg, repeats)
        d = best_time(decomp, packed, repeats)
        mb = len(data) / 1e6
        print(f"{name:<9}{len(packed):>10,}{len(data) / max(len(packed), 1):>8.2f}"
              f"{8 * len(packed) / max(len(data), 1):>11.3f}{mb / c:>11.1f}{mb / d:>10.1f}")
    print("round trips verified")


if __name__ == "__main__":
    main()
