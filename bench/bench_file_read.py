"""Reading .qb files: quibra.open with 1 and 2 threads beside the command's -d.

    /usr/bin/python3 bench/bench_file_read.py            # 20 MB, both levels
    /usr/bin/python3 bench/bench_file_read.py --mb 5 --levels 2
    /usr/bin/python3 bench/bench_file_read.py --mb 100 --levels 2 --only seek

The text is bench_cli.py's (corpus paragraphs shuffled to the size asked for).
It is compressed once per level with the command; then the command
decompresses it to /dev/null (`quibra -d -c -T N`) and quibra.open(...,
threads=N) reads it in 1 MiB pieces, each the best of `--repeat` runs, wall
time. Both go through the same reader in src/container, so the package at N
threads should keep up with the command at N threads: PASS when it reaches
0.9x the command's speed. Every text read is checked against the original.

Seeking: quibra.open(path).seek to 99% of the text and a read of 1 KB (one
thread), beside reading a file of the first block alone: PASS when the seek
and read take at most 2x that.
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

from bench_cli import best_of, make_text, quibra_program
from corpus import build_dir

sys.path.insert(0, str(build_dir()))
import quibra  # noqa: E402

THREADS = (1, 2)


def command_read(program, path, threads):
    with open(os.devnull, "wb") as sink:
        subprocess.run([program, "-d", "-c", "-T", str(threads), str(path)], stdout=sink, check=True)


def package_read(path, threads, text):
    pieces = []
    with quibra.open(path, "rb", threads=threads) as f:
        while piece := f.read(1 << 20):
            pieces.append(piece)
    if b"".join(pieces) != text:
        raise SystemExit(f"quibra.open read another text from {path}")


def seek_and_read(path, offset, text):
    with quibra.open(path, "rb", threads=1) as f:
        f.seek(offset)
        if f.read(1000) != text[offset:offset + 1000]:
            raise SystemExit(f"a seek in {path} read another text")


def read_all(path, text):
    with quibra.open(path, "rb", threads=1) as f:
        if f.read() != text:
            raise SystemExit(f"quibra.open read another text from {path}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mb", type=float, default=20, help="text size in MB (10^6 bytes)")
    parser.add_argument("--levels", type=int, nargs="+", default=[1, 2])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--seed", type=int, default=2024)
    parser.add_argument("--only", choices=["read", "seek"], help="one of the two parts")
    args = parser.parse_args()
    program = quibra_program()
    text = make_text(int(args.mb * 1e6), args.seed)
    mb = len(text) / 1e6
    print(f"{mb:.1f} MB of text, {os.cpu_count()} cores, load average {os.getloadavg()[0]:.2f}")
    print(f"{'level':>5} {'threads':>7} {'command MB/s':>13} {'quibra.open MB/s':>17} {'open/command':>13}  verdict")
    failed = False
    with tempfile.TemporaryDirectory() as work:
        for level in args.levels:
            path = Path(work) / f"text{level}.qb"
            with open(path, "wb") as out:
                subprocess.run([program, "-c", "--level", str(level)], input=text, stdout=out, check=True)
            for threads in THREADS if args.only != "seek" else ():
                command = best_of(args.repeat, lambda: command_read(program, path, threads))
                package = best_of(args.repeat, lambda: package_read(path, threads, text))
                ratio = command / package
                verdict = "PASS" if ratio >= 0.9 else "FAIL"
                failed |= verdict == "FAIL"
                print(f"{level:>5} {threads:>7} {mb / command:>13.2f} {mb / package:>17.2f} {ratio:>13.2f}  "
                      f"{verdict} (target: quibra.open >= 0.9x the command)")
            if args.only == "read":
                continue
            # The first block alone: the text it holds makes one block, the same.
            first_size = struct.unpack_from("<I", path.read_bytes(), 5)[0] & ~(1 << 31)
            one_block = Path(work) / f"block{level}.qb"
            with open(one_block, "wb") as out:
                subprocess.run([program, "-c", "--level", str(level)], input=text[:first_size], stdout=out,
                               check=True)
            block = best_of(args.repeat, lambda: read_all(one_block, text[:first_size]))
            offset = int(len(text) * 0.99)
            seek = best_of(args.repeat, lambda: seek_and_read(path, offset, text))
            verdict = "PASS" if seek <= 2 * block else "FAIL"
            failed |= verdict == "FAIL"
            print(f"level {level}: seek to 99% and read 1 KB {seek * 1000:.0f} ms, decode one block "
                  f"{block * 1000:.0f} ms  {verdict} (target: <= 2x one block)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
