"""The Python package's files beside gzip, bz2 and lzma, and the dask helper
on one and two workers.

    PYTHONPATH=build /usr/bin/python3 bench/bench_package.py           # the corpus
    PYTHONPATH=build /usr/bin/python3 bench/bench_package.py --mb 16   # several blocks

The text is the corpus texts one after another, or with --mb bench_cli's text:
the corpus texts' paragraphs shuffled with a seed until the size is reached
(its paragraphs repeat, which a large window such as lzma's finds, so compare
ratios on the corpus; a file of several 4 MiB blocks shows the threads). Files: each module's open() writes the text to a file in
1 MiB pieces and reads it back in 1 MiB pieces (checked byte for byte); the best
of --runs wall times gives MB/s of text. gzip, bz2 and lzma run at their
defaults (levels 9, 9 and preset 6), quibra at level 1 (level 2 is
bench_level2.py's). Dask: the text is cut into --files files,
compressed by quibra.cluster.compress_files on a LocalCluster of worker
processes (one thread each), started before timing; "one process" is the same
files compressed in a loop here. On a machine shared with other work, read the
figures as ratios within one run.
"""
import argparse
import bz2
import gzip
import lzma
import os
import tempfile
from pathlib import Path

import quibra
from quibra import cluster
from bench_cli import CORPUS, CORPUS_TEXTS, best_of, make_text
from corpus import need_corpus

PIECE = 1 << 20


def file_rows(text, runs, directory):
    openers = {
        "quibra, 1 thread": lambda path, mode: quibra.open(path, mode, threads=1, level=1),
        "quibra, 2 threads": lambda path, mode: quibra.open(path, mode, threads=2, level=1),
        "gzip": gzip.open,
        "bz2": bz2.open,
        "lzma": lzma.open,
    }
    rows = []
    for name, opener in openers.items():
        path = directory / "bench.out"

        def write():
            with opener(path, "wb") as f:
                for start in range(0, len(text), PIECE):
                    f.write(text[start:start + PIECE])

        def read():
            parts = []
            with opener(path, "rb") as f:
                while True:
                    part = f.read(PIECE)
                    if not part:
                        break
                    parts.append(part)
            assert b"".join(parts) == text, name

        write_s = best_of(runs, write)
        read_s = best_of(runs, read)
        rows.append((name, len(text) / path.stat().st_size, len(text) / write_s / 1e6,
                     len(text) / read_s / 1e6))
    return rows


def dask_rows(text, files, runs, directory):
    from distributed import Client, LocalCluster

    size = len(text) // files
    sources = []
    for k in range(files):
        path = directory / f"part{k}.txt"
        path.write_bytes(text[k * size:(k + 1) * size])
        sources.append(str(path))
    rows = []
    alone = best_of(runs, lambda: [cluster.compress_file(s, level=1, overwrite=True) for s in sources])
    rows.append(("one process", size * files / alone / 1e6))
    expected = [Path(s + ".qb").read_bytes() for s in sources]
    for workers in (1, 2):
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                          dashboard_address=None) as local, Client(local) as client:
            client.run(lambda: quibra.compress(""))  # the engine, built before timing
            seconds = best_of(runs, lambda: cluster.compress_files(client, sources, level=1, overwrite=True))
        assert [Path(s + ".qb").read_bytes() for s in sources] == expected
        rows.append((f"dask, {workers} worker{'s' if workers > 1 else ''}",
                     size * files / seconds / 1e6))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mb", type=float, default=0,
                        help="text size in MB (default: the corpus as it is)")
    parser.add_argument("--runs", type=int, default=2, help="best of this many runs (default 2)")
    parser.add_argument("--files", type=int, default=8, help="files for the dask helper (default 8)")
    parser.add_argument("--no-dask", action="store_true", help="leave out the dask rows")
    args = parser.parse_args()
    need_corpus()

    if args.mb:
        text = make_text(int(args.mb * 1e6), seed=1)
        what = f"paragraphs of {CORPUS} shuffled"
    else:
        text = b"".join((CORPUS / name).read_bytes() for name in CORPUS_TEXTS)
        what = f"{', '.join(CORPUS_TEXTS)} from {CORPUS}"
    quibra.compress("")  # the engine, built before timing
    print(f"text: {len(text) / 1e6:.2f} MB, {what}; {os.cpu_count()} cores, best of {args.runs}")
    with tempfile.TemporaryDirectory() as temp:
        directory = Path(temp)
        print(f"\n{'open()':<18} {'ratio':>6} {'write MB/s':>11} {'read MB/s':>10}")
        for name, ratio, write, read in file_rows(text, args.runs, directory):
            print(f"{name:<18} {ratio:>6.3f} {write:>11.2f} {read:>10.2f}")
        if not args.no_dask:
            print(f"\n{'compress_files':<18} {'MB/s':>6}   ({args.files} files)")
            for name, rate in dask_rows(text, args.files, args.runs, directory):
                print(f"{name:<18} {rate:>6.2f}")


if __name__ == "__main__":
    main()
