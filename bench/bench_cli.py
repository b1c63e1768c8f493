"""The quibra command beside zstd, xz, bzip2 and brotli on a large text.

    /usr/bin/python3 bench/bench_cli.py               # 100 MB, every tool
    /usr/bin/python3 bench/bench_cli.py --mb 20 --tools quibra-T1 quibra-T2

The text is made from the corpus texts: their paragraphs (the text between blank
lines), shuffled again for every pass with a seeded generator until the size is
reached, so it is not one text repeated. Each tool compresses it from a file to a
file and decompresses it back, as a separate process under /usr/bin/time, which
gives the whole-process wall time, CPU time (user + system) and peak resident
memory. Every round trip is checked byte for byte. quibra runs at level 1 (-1):
its speed and memory are what this measures; level 2 is bench_level2.py's and
doc_collection.py's. On a machine shared with
other work, compare the CPU times as well as the wall times.
"""
import argparse
import filecmp
import hashlib
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from corpus import build_dir, corpus_dir, need_corpus

CORPUS = corpus_dir()
CORPUS_TEXTS = ["alice29.txt", "asyoulik.txt", "lcet10.txt", "plrabn12.txt"]


def quibra_program():
    return str(build_dir() / "src" / "cli" / "quibra")


def need_programs(*peers):
    """The built quibra command, once it and the `peers` are known to be
    there; else exits with one line saying what is missing."""
    quibra = quibra_program()
    if not Path(quibra).is_file():
        sys.exit(f"{quibra} is not built (set QUIBRA_BUILD to the build directory)")
    for tool in peers:
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing: bash tools/setup.sh installs it")
    return quibra


def tools(quibra):
    """name -> (compress command, decompress command); both filter stdin to stdout."""
    return {
        "quibra-T1": ([quibra, "-1", "-c", "-T", "1"], [quibra, "-d", "-c", "-T", "1"]),
        "quibra-T2": ([quibra, "-1", "-c", "-T", "2"], [quibra, "-d", "-c", "-T", "2"]),
        # More threads than cores: memory must stay what the cores and the
        # budget for blocks in flight allow.
        "quibra-T64": ([quibra, "-1", "-c", "-T", "64"], [quibra, "-d", "-c", "-T", "64"]),
        "zstd-19": (["zstd", "-19", "-c", "-q"], ["zstd", "-d", "-c", "-q"]),
        "xz-9": (["xz", "-9", "-c", "-T", "1"], ["xz", "-d", "-c"]),
        "bzip2-9": (["bzip2", "-9", "-c"], ["bzip2", "-d", "-c"]),
        "brotli-11": (["brotli", "-q", "11", "-c"], ["brotli", "-d", "-c"]),
    }


def write_collection(folder: Path, size: int, build):
    """folder/collection.txt made by build(target, size), which returns the
    collection's manifest; the manifest, with the file's size and SHA-256
    added, goes to folder/manifest.json. Returns the text's path and the
    manifest."""
    folder.mkdir(parents=True, exist_ok=True)
    text = folder / "collection.txt"
    manifest = build(text, size)
    manifest["bytes"] = text.stat().st_size
    manifest["sha256"] = hashlib.sha256(text.read_bytes()).hexdigest()
    (folder / "manifest.json").write_text(json.dumps(manifest, indent=1) + "\n")
    return text, manifest


def make_text(size, seed):
    paragraphs = []
    for name in CORPUS_TEXTS:
        text = (CORPUS / name).read_bytes()
        paragraphs += [p for p in re.split(rb"(?:\r?\n){2,}", text) if p.strip()]
    rng = random.Random(seed)
    parts, total = [], 0
    while total < size:
        rng.shuffle(paragraphs)
        for paragraph in paragraphs:
            parts.append(paragraph + b"\n\n")
            total += len(paragraph) + 2
            if total >= size:
                break
    return b"".join(parts)[:size]


def best_of(runs, work):
    """The shortest wall time of `runs` calls of `work`, in seconds."""
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        work()
        best = min(best, time.perf_counter() - start)
    return best


def timed(command, source, target):
    """Runs command < source > target; returns (wall s, CPU s, peak RSS in MiB)."""
    with tempfile.NamedTemporaryFile("r") as report, open(source, "rb") as stdin, \
            open(target, "wb") as stdout:
        subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M", "-o", report.name, *command],
                       stdin=stdin, stdout=stdout, stderr=subprocess.DEVNULL, check=True)
        wall, user, system, kib = report.read().split()[-4:]
    return float(wall), float(user) + float(system), int(kib) / 1024


def round_trip(compress, decompress, text: Path, work: Path, runs: int = 1):
    """(compressed size, (wall, CPU, MiB) compressing, the same decompressing),
    each the best wall time of `runs`; exits if the text does not come back."""
    packed, restored = work / "packed", work / "restored"
    best_c = best_d = None
    for _ in range(runs):
        c = timed(compress, text, packed)
        d = timed(decompress, packed, restored)
        if not filecmp.cmp(text, restored, shallow=False):
            sys.exit(f"{' '.join(compress)}: the round trip changed {text.name}")
        best_c = c if best_c is None or c[0] < best_c[0] else best_c
        best_d = d if best_d is None or d[0] < best_d[0] else best_d
    size = packed.stat().st_size
    packed.unlink()
    restored.unlink()
    return size, best_c, best_d


def measure_tools(tools, text: Path, work: Path, runs: int = 1):
    """round_trip of `text` through each of `tools` (name -> (compress,
    decompress)), a row printed for each under the load average; name ->
    round_trip's result."""
    size = text.stat().st_size
    print(f"load average at start: {' '.join(f'{x:.2f}' for x in os.getloadavg())}; "
          f"{os.cpu_count()} cores", flush=True)
    header = (f"{'tool':<20} {'size':>10} {'ratio':>7} {'comp s':>7} {'cpu s':>7} {'MB/s':>6}"
              f" {'MiB':>6} {'dec s':>7} {'cpu s':>7} {'MB/s':>6} {'MiB':>6}")
    print(header + "\n" + "-" * len(header), flush=True)
    results = {}
    for name, (compress, decompress) in tools.items():
        out, (cw, cc, cm), (dw, dc, dm) = results[name] = round_trip(compress, decompress, text, work, runs)
        print(f"{name:<20} {out:>10} {size / out:>7.3f} {cw:>7.2f} {cc:>7.2f} {size / 1e6 / cw:>6.2f}"
              f" {cm:>6.0f} {dw:>7.2f} {dc:>7.2f} {size / 1e6 / dw:>6.2f} {dm:>6.0f}", flush=True)
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mb", type=float, default=100, help="text size in MB (10^6 bytes)")
    parser.add_argument("--seed", type=int, default=2024)
    parser.add_argument("--tools", nargs="+", help="subset of the tools, by table name")
    parser.add_argument("--workdir", help="where to put the text and the outputs (default: a temp dir)")
    args = parser.parse_args()
    need_corpus()

    available = tools(quibra_program())
    chosen = args.tools or list(available)
    for name in chosen:
        if name not in available:
            sys.exit(f"unknown tool {name}; choose from {' '.join(available)}")
    if any(name.startswith("quibra") for name in chosen) and not Path(quibra_program()).is_file():
        sys.exit(f"{quibra_program()} is not built (set QUIBRA_BUILD to the build directory)")

    with tempfile.TemporaryDirectory(dir=args.workdir) as work:
        work = Path(work)
        text = work / "text"
        text.write_bytes(make_text(int(args.mb * 1e6), args.seed))
        size = text.stat().st_size
        print(f"text: {size} bytes from the corpus paragraphs, shuffled (seed {args.seed}); "
              f"{os.cpu_count()} cores", flush=True)
        header = (f"{'tool':<10} {'size':>11} {'ratio':>7} {'comp s':>8} {'cpu s':>7} {'MB/s':>6}"
                  f" {'peak MiB':>8} {'decomp s':>8} {'cpu s':>7} {'MB/s':>6} {'peak MiB':>8}")
        print(header)
        print("-" * len(header), flush=True)
        for name in chosen:
            compress, decompress = available[name]
            packed, restored = work / "packed", work / "restored"
            c_seconds, c_cpu, c_peak = timed(compress, text, packed)
            d_seconds, d_cpu, d_peak = timed(decompress, packed, restored)
            if not filecmp.cmp(text, restored, shallow=False):
                sys.exit(f"{name}: the round trip changed the text")
            out = packed.stat().st_size
            print(f"{name:<10} {out:>11} {size / out:>7.3f} {c_seconds:>8.2f} {c_cpu:>7.2f} "
                  f"{size / 1e6 / c_seconds:>6.2f} {c_peak:>8.1f} {d_seconds:>8.2f} {d_cpu:>7.2f} "
                  f"{size / 1e6 / d_seconds:>6.2f} {d_peak:>8.1f}", flush=True)
            packed.unlink()
            restored.unlink()


if __name__ == "__main__":
    main()
