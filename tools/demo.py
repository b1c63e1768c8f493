#!/usr/bin/env python3
"""Compress one text with the quibra command at both levels and through Python,
beside gzip, bzip2, xz, zstd and brotli; check every round trip; print sizes
and speeds in one table, and which level to pick.

    /usr/bin/python3 tools/demo.py [FILE]     (default: samples/moby-dick.txt)

Every compressor runs as its command on the same machine, reading the text
from a pipe and writing to one (process start included, as a user meets it),
except the two Python rows, which call the package in this process. Times are
the best of up to three runs.
"""
import contextlib
import io
import os
import shutil
import subprocess
import sys
import textwrap
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD = Path(os.environ.get("QUIBRA_BUILD") or ROOT / "build")
sys.path.insert(0, str(BUILD))
import quibra  # noqa: E402

QUIBRA = str(BUILD / "src" / "cli" / "quibra")
# Name, compress command, decompress command; each its strongest usual setting.
COMMANDS = [
    ("quibra (level 2, default)", [QUIBRA, "-q", "-c"], [QUIBRA, "-q", "-d", "-c"]),
    ("quibra -1 (level 1)", [QUIBRA, "-q", "-1", "-c"], [QUIBRA, "-q", "-d", "-c"]),
    ("gzip -9", ["gzip", "-9", "-c"], ["gzip", "-d", "-c"]),
    ("bzip2 -9", ["bzip2", "-9", "-c"], ["bzip2", "-d", "-c"]),
    ("xz -9e", ["xz", "-9e", "-T1", "-c"], ["xz", "-d", "-c"]),
    ("zstd -19", ["zstd", "-q", "-19", "-c"], ["zstd", "-q", "-d", "-c"]),
    ("brotli -q 11", ["brotli", "-q", "11", "-c"], ["brotli", "-d", "-c"]),
]
RUNS = 3
BUDGET = 3.0  # seconds: after one run, no more runs once this is spent


def command(args):
    def run(data: bytes) -> bytes:
        return subprocess.run(args, input=data, stdout=subprocess.PIPE, check=True).stdout
    return run


def python_level_1(data: bytes) -> bytes:
    return quibra.compress(data)


def python_level_1_back(packed: bytes) -> bytes:
    return quibra.decompress_bytes(packed, None)


def python_file(data: bytes) -> bytes:
    out = io.BytesIO()
    with quibra.open(out, "wb", threads=1) as f:
        f.write(data)
    return out.getvalue()


def python_file_back(packed: bytes) -> bytes:
    return quibra.open(io.BytesIO(packed)).read()


def best_time(fn, arg):
    """The result of fn(arg) and the shortest of up to RUNS timings."""
    times = []
    while len(times) < RUNS and (not times or sum(times) < BUDGET):
        start = time.perf_counter()
        result = fn(arg)
        times.append(time.perf_counter() - start)
    return result, min(times)


def speed(mb_per_second: float) -> str:
    """Two decimals, or two significant digits below 0.1 (a small file's speed
    through a command is mostly the process start)."""
    return f"{mb_per_second:.2f}" if mb_per_second >= 0.1 else f"{mb_per_second:.2g}"


def main() -> None:
    if len(sys.argv) > 2:
        sys.exit("usage: demo.py [FILE]")
    path = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "samples" / "moby-dick.txt"
    try:
        data = path.read_bytes()
    except OSError as error:
        sys.exit(f"demo: {path}: {error.strerror}")
    missing = [args[0] for _, args, _ in COMMANDS if shutil.which(args[0]) is None]
    if missing:
        sys.exit(f"demo: not found: {', '.join(missing)} (bash tools/setup.sh demo installs them)")
    with contextlib.redirect_stderr(io.StringIO()):
        quibra.compress(b"")  # builds the engine once, outside the timings, without its report

    rows = [(name, command(comp), command(decomp)) for name, comp, decomp in COMMANDS]
    rows[2:2] = [("quibra.open (Python, level 2)", python_file, python_file_back),
                 ("quibra.compress (Python, lvl 1)", python_level_1, python_level_1_back)]
    mb = len(data) / 1e6
    print(f"{path.name}: {len(data):,} bytes")
    print(f"{'':<32}{'size':>11}{'ratio':>7}{'comp MB/s':>11}{'dec MB/s':>10}")
    results = {}
    for name, comp, decomp in rows:
        packed, c = best_time(comp, data)
        back, d = best_time(decomp, packed)
        if back != data:
            sys.exit(f"demo: {name}: round trip FAILED")
        results[name] = (len(packed), mb / c, mb / d)
        print(f"{name:<32}{len(packed):>11,}{len(data) / max(len(packed), 1):>7.2f}"
              f"{speed(mb / c):>11}{speed(mb / d):>10}", flush=True)
    print("every round trip verified")
    advise(results)


def advise(results) -> None:
    """Which level to pick, from the figures just measured."""
    two, one = results["quibra (level 2, default)"], results["quibra -1 (level 1)"]
    peers = {name: r for name, r in results.items() if not name.startswith("quibra")}
    best_peer = min(peers, key=lambda name: peers[name][0])
    gain = 100 * (1 - two[0] / peers[best_peer][0])
    larger = 100 * (one[0] / two[0] - 1)
    for sentence in [
        (f"Level 2 (the default) made the smallest file here, {gain:.0f}% smaller than the best other"
         f" ({best_peer})" if gain > 0 else
         f"Level 2 (the default) was {-gain:.0f}% larger than {best_peer} on this text")
        + f", at {speed(two[1])} MB/s compressing and {speed(two[2])} MB/s decompressing: pick it for"
          " archives, corpora and backups, written once and read rarely.",
        f"Level 1 (quibra -1, level=1) compressed {one[1] / two[1]:.1f} times as fast and decompressed"
        f" {one[2] / two[2]:.1f} times as fast, {abs(larger):.0f}% {'larger' if larger >= 0 else 'smaller'}:"
        " pick it for text read often or needed fast.",
        "Many short texts one by one (messages, records): quibra.Codec, see the README.",
    ]:
        print(textwrap.fill(sentence, width=88, subsequent_indent="  "))


if __name__ == "__main__":
    main()
