"""Working memory of the quibra command for one 4 MiB block, the figure behind
its limit on threads (src/container/worker_pool.h: 256 MiB per block at work).

    /usr/bin/python3 bench/block_memory.py

Runs the command with one thread under /usr/bin/time on one block of each kind
of input, compressing and then decompressing, and prints the peak resident
memory less that of a one-line input (the program and the engine it builds).
"""
import random
import subprocess
import sys
import tempfile
from pathlib import Path

from corpus import build_dir, corpus_dir, need_corpus

BLOCK = 4 << 20
BUDGET_PER_BLOCK_MIB = 256


def quibra_program():
    return build_dir() / "src" / "cli" / "quibra"


def inputs():
    words = b" ".join((corpus_dir() / name).read_bytes() for name in
                      ("alice29.txt", "asyoulik.txt", "lcet10.txt", "plrabn12.txt")).split()
    rng = random.Random(7)
    english = b" ".join(rng.choice(words) for _ in range(BLOCK // 4))[:BLOCK]
    return {
        "one line": b"A line.\n",
        "English words, shuffled": english,
        "one letter repeated": b"a" * BLOCK,
        "random bytes": rng.randbytes(BLOCK),
    }


def peak_mib(args, source, target):
    with tempfile.NamedTemporaryFile("r") as report:
        with open(source, "rb") as stdin, open(target, "wb") as stdout:
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name, *args],
                           stdin=stdin, stdout=stdout, check=True)
        return int(report.read().split()[-1]) / 1024


def main():
    need_corpus()
    quibra = quibra_program()
    if not quibra.is_file():
        sys.exit(f"{quibra} is not built (bash tools/build.sh, or set QUIBRA_BUILD)")
    print(f"{'input (one 4 MiB block)':<26}{'compress MiB':>13}{'decompress MiB':>15}"
          f"   (beyond a one-line input; the limit counts {BUDGET_PER_BLOCK_MIB} MiB per block)")
    with tempfile.TemporaryDirectory() as work:
        text, packed, restored = (Path(work) / name for name in ("text", "packed", "restored"))
        base = None
        for name, data in inputs().items():
            text.write_bytes(data)
            c = peak_mib([str(quibra), "-1", "-c", "-T", "1"], text, packed)
            d = peak_mib([str(quibra), "-d", "-c", "-T", "1"], packed, restored)
            if restored.read_bytes() != data:
                sys.exit(f"{name}: the round trip changed the data")
            base = base or (c, d)
            print(f"{name:<26}{c - base[0]:>13.1f}{d - base[1]:>15.1f}")


if __name__ == "__main__":
    main()
