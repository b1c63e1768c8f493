"""Dask on 1, 2 and 4 worker processes against one process, each figure beside
its target with PASS/FAIL, the load average printed before and after:

- quibra.dask.read_text of one level-2 file, one partition per block (lines
  checked against one process's read); target: 2 workers >= 1.6x 1 worker;
- quibra.cluster.compress_files on files of --file-mb MB each, and
  compress_documents on paragraphs: 1 worker >= 0.85x one process (the same
  work in this process, timed alternately with the cluster's runs), 2 workers
  >= 1.6x 1 worker.

    PYTHONPATH=build /usr/bin/python3 bench/bench_cluster.py            # the 100 MB file
    PYTHONPATH=build /usr/bin/python3 bench/bench_cluster.py --mb 16    # a shorter run

The texts are bench_cli's (the corpus's paragraphs shuffled with a seed). The
level-2 file takes a while to make (about 1.5 MB/s per core), so it is made
once and kept in bench/results/. Workers are LocalCluster processes of one
thread each, started and given their engines before timing; the times are the
best of --runs. The targets assume as many free cores as workers: on a
machine shared with other work, compare the load average with the core count
before trusting a FAIL. Beside each figure: the minor page faults of the
workers (and of this process alone) in one run, the fresh memory the work
touched.
"""
import argparse
import os
import sys
import tempfile
import time
from pathlib import Path

import quibra
import quibra.dask
from quibra import cluster
from bench_cli import CORPUS, make_text

RESULTS = Path(__file__).resolve().parent / "results"
WORKERS = (1, 2, 4)


def best_of(runs, work):
    best, result = float("inf"), None
    for _ in range(runs):
        start = time.perf_counter()
        result = work()
        best = min(best, time.perf_counter() - start)
    return best, result


def warm():
    """A worker's engines (both levels), built before timing."""
    compressor = quibra.QuibraCompressor(2, threads=1)
    quibra.QuibraDecompressor().decompress(compressor.compress(b"warm up.\n") + compressor.flush())


def level2_file(megabytes):
    path = RESULTS / f"cluster_{megabytes:g}mb.txt.qb"
    if not path.exists():
        RESULTS.mkdir(exist_ok=True)
        print(f"making {path.name} (level 2, once) ...", flush=True)
        with quibra.open(path.with_suffix(".part"), "wb", level=2) as f:
            f.write(make_text(int(megabytes * 1e6), seed=7))
        path.with_suffix(".part").rename(path)
    return path


def joined_partitions(lines):
    return ["".join(lines)]


def check(name, value, target):
    verdict = "PASS" if value >= target else "FAIL"
    print(f"  target {name}: {value:.2f}x (>= {target}x) {verdict}")
    return verdict == "PASS"


def nothing(k):
    return k


def page_faults():
    """This process's minor page faults so far: fresh memory touched."""
    import resource
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt


def clusters(runs, work, alone=None):
    """work(client) timed on LocalClusters of each size, each run right after
    a run of alone() in this process if given: {workers: (seconds, result,
    seconds per task that does nothing, seconds alone or None, page faults of
    the workers in the last run, page faults here in the last run alone)},
    each time the best of `runs`. The machine's speed drifts from minute to minute (it is shared),
    so a cluster is compared with the one-process run timed beside it, not
    with one timed minutes before. The empty task is what scheduling costs
    each task, which small tasks pay as often as they are many."""
    from distributed import Client, LocalCluster
    times = {}
    for workers in WORKERS:
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                          dashboard_address=None) as local, Client(local) as client:
            client.run(warm)
            empty, _ = best_of(runs, lambda: client.gather(client.map(nothing, range(100), pure=False)))
            best, best_alone, result = float("inf"), float("inf"), None
            faults = faults_alone = 0
            for _ in range(runs):
                if alone:
                    before = page_faults()
                    best_alone = min(best_alone, best_of(1, alone)[0])
                    faults_alone = page_faults() - before
                before = sum(client.run(page_faults).values())
                seconds, result = best_of(1, lambda: work(client))
                faults = sum(client.run(page_faults).values()) - before
                best = min(best, seconds)
            times[workers] = (best, result, empty / 100, best_alone if alone else None, faults, faults_alone)
    return times


def report(what, size, times, alone=None):
    """`alone`: the one-process time when it was not timed beside each cluster."""
    print(f"\n{what}")
    if alone:
        print(f"  {'one process':<10} {size / alone / 1e6:8.2f} MB/s  {alone:7.2f} s")
    for w in WORKERS:
        seconds, _, per_task, beside, faults, faults_beside = times[w]
        line = f"  {f'{w} worker' + ('s' if w > 1 else ''):<10} {size / seconds / 1e6:8.2f} MB/s  {seconds:7.2f} s"
        if beside:
            line += f"   one process beside it {size / beside / 1e6:6.2f} MB/s  {beside:6.2f} s"
        line += f"   (an empty task: {per_task * 1e3:.1f} ms; page faults a run: {faults:,}"
        print(line + (f", one process {faults_beside:,})" if beside else ")"))


def bench_read(args):
    path = level2_file(args.mb)
    size = sum(b.original_size for b in quibra.list_blocks(path))
    alone, expected = best_of(1, lambda: quibra.open(path, "rt").read())

    def read(client):
        bag = quibra.dask.read_text(str(path), blocks_per_partition=1)
        return "".join(client.compute(bag.map_partitions(joined_partitions)).result())

    times = clusters(args.runs, read)
    report(f"quibra.dask.read_text, one level-2 file of {size / 1e6:.1f} MB, "
           f"{len(quibra.list_blocks(path))} blocks (one process: quibra.open(..., 'rt').read())",
           size, times, alone)
    same = all(text == expected for _, text, *_ in times.values())
    print(f"  lines identical to one process: {'yes' if same else 'NO'}")
    return [same, check("2 workers / 1 worker", times[1][0] / times[2][0], 1.6)]


def bench_files(args, directory):
    text = make_text(int(args.files * args.file_mb * 1e6), seed=3)
    size = len(text) // args.files
    sources = []
    for k in range(args.files):
        source = directory / f"part{k}.txt"
        source.write_bytes(text[k * size:(k + 1) * size])
        sources.append(str(source))

    def remove_outputs():
        for s in sources:
            if os.path.exists(s + ".qb"):
                os.remove(s + ".qb")

    def alone_run():
        remove_outputs()
        for s in sources:
            cluster.compress_file(s, level=args.level)

    alone_run()
    expected = [Path(s + ".qb").read_bytes() for s in sources]

    def run(client):
        remove_outputs()
        cluster.compress_files(client, sources, level=args.level)
        return [Path(s + ".qb").read_bytes() == e for s, e in zip(sources, expected)]

    times = clusters(args.runs, run, alone_run)
    report(f"cluster.compress_files, {args.files} files of {size / 1e6:.1f} MB, level {args.level}", size * args.files,
           times)
    same = all(all(result) for _, result, *_ in times.values())
    print(f"  files identical to one process: {'yes' if same else 'NO'}")
    return [same, check("1 worker / one process beside it", times[1][3] / times[1][0], 0.85),
            check("2 workers / 1 worker", times[1][0] / times[2][0], 1.6)]


def bench_documents(args):
    text = make_text(int(args.docs_mb * 1e6), seed=5)
    documents = [p for p in text.split(b"\n\n") if p]
    size = sum(len(d) for d in documents)
    expected = [quibra.compress(d) for d in documents]
    times = clusters(args.runs, lambda client: cluster.compress_documents(client, documents),
                     lambda: [quibra.compress(d) for d in documents])
    report(f"cluster.compress_documents, {len(documents)} paragraphs of {size / len(documents):.0f} bytes "
           "on average", size, times)
    same = all(result == expected for _, result, *_ in times.values())
    print(f"  streams identical to one process: {'yes' if same else 'NO'}")
    return [same, check("1 worker / one process beside it", times[1][3] / times[1][0], 0.85),
            check("2 workers / 1 worker", times[1][0] / times[2][0], 1.6)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mb", type=float, default=100, help="size of the level-2 file in MB (default 100)")
    parser.add_argument("--files", type=int, default=16, help="files for compress_files (default 16)")
    parser.add_argument("--file-mb", type=float, default=2, help="MB per file (default 2)")
    parser.add_argument("--level", type=int, default=1, choices=[1, 2],
                        help="level of compress_files (default 1; 2 is about a tenth as fast)")
    parser.add_argument("--docs-mb", type=float, default=8, help="MB of paragraphs for compress_documents (default 8)")
    parser.add_argument("--runs", type=int, default=2, help="best of this many runs (default 2)")
    parser.add_argument("--only", choices=["read", "files", "documents"], help="one of the three parts")
    args = parser.parse_args()

    warm()
    print(f"{os.cpu_count()} cores, load average {os.getloadavg()[0]:.2f} at the start; texts from {CORPUS}; "
          f"best of {args.runs}", flush=True)
    verdicts = []
    if args.only in (None, "read"):
        verdicts += bench_read(args)
    if args.only in (None, "files"):
        with tempfile.TemporaryDirectory() as temp:
            verdicts += bench_files(args, Path(temp))
    if args.only in (None, "documents"):
        verdicts += bench_documents(args)
    print(f"\nload average {os.getloadavg()[0]:.2f} at the end; "
          f"{sum(verdicts)} of {len(verdicts)} checks passed")
    sys.exit(0 if all(verdicts) else 1)


if __name__ == "__main__":
    main()
