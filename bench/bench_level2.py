#!/usr/bin/python3
"""Level 2 against its targets, with the peers measured in the same run.

    /usr/bin/python3 bench/bench_level2.py [--runs N]

For each corpus text and their concatenation: level 2's ratio (original /
compressed), level 1's, 7-Zip PPMd's at its best order (4..12), zpaq -m5's, and
the target (1.05x PPMd) beside level 2's. Then level 2's compression and
decompression speed on one thread beside 2 MB/s and beside 10x zpaq -m5's
speed on the same text (processor time of the work alone for level 2; of the
whole one-threaded zpaq process), and its peak memory on the concatenation and
on a text eight times as large beside 300 MB. Peers that are not installed are
skipped with the reason.

Needs build/bench/bench_level2 (cmake --build build --target bench_level2) and,
for level 1, the Python module in build/ (target quibra). QUIBRA_BUILD names
another build directory.
"""
import argparse
import importlib.util
import os
import resource
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from corpus import corpus_dir, need_corpus

REPO = Path(__file__).resolve().parents[1]
BUILD = Path(os.environ.get("QUIBRA_BUILD", REPO / "build"))
CORPUS = corpus_dir()
CORPUS_FILES = ("alice29.txt", "asyoulik.txt", "lcet10.txt", "plrabn12.txt")
CONCATENATED = "concatenated"
MB = 1e6
TARGET_VS_PPMD = 1.05
TARGET_MBPS = 2.0
TARGET_VS_ZPAQ = 10.0
TARGET_MEMORY_MB = 300


def child_cpu_seconds(args, cwd):
    """Runs args; returns the processor seconds (user + system) it took."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def level2(runs, paths, repeat=0):
    """{name: (size, stream size, compress s, decompress s, peak kB)} from the C++ benchmark."""
    binary = BUILD / "bench" / "bench_level2"
    if not binary.exists():
        sys.exit(f"{binary} is missing: cmake --build {BUILD} --target bench_level2")
    args = [str(binary), str(runs)] + (["--repeat", str(repeat)] if repeat else []) + [str(p) for p in paths]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    rows = {}
    for line in out.splitlines():
        name, size, packed, c_s, d_s, peak = line.split()
        rows[name] = (int(size), int(packed), float(c_s), float(d_s), int(peak))
    return rows


def level1_ratios(texts):
    if importlib.util.find_spec("quibra") is None:
        sys.path.insert(0, str(BUILD))
    try:
        import quibra
    except ImportError as e:
        print(f"level 1 skipped: the quibra module is not built ({e})")
        return {}
    return {name: len(data) / len(quibra.compress(data.decode("utf-8"))) for name, data in texts.items()}


def ppmd_sizes(paths, work):
    """Best 7-Zip PPMd archive size over orders 4..12, and the order."""
    if shutil.which("7zz") is None:
        print("PPMd skipped: 7zz not found (Debian package 7zip)")
        return {}
    best = {}
    for name, path in paths.items():
        for order in range(4, 13):
            archive = work / f"ppmd{order}.7z"
            archive.unlink(missing_ok=True)
            subprocess.run(["7zz", "a", "-t7z", f"-m0=PPMd:o={order}:mem=256m", str(archive), str(path)],
                           check=True, stdout=subprocess.DEVNULL)
            size = archive.stat().st_size
            if name not in best or size < best[name][0]:
                best[name] = (size, order)
    return best


def zpaq_runs(paths, work):
    """zpaq -m5 on one thread: {name: (archive size, compress s, decompress s)}."""
    if shutil.which("zpaq") is None:
        print("zpaq skipped: zpaq not found (Debian package zpaq)")
        return {}
    rows = {}
    for name, path in paths.items():
        archive = work / "z.zpaq"
        archive.unlink(missing_ok=True)
        out = work / "out"
        shutil.rmtree(out, ignore_errors=True)
        out.mkdir()
        local = work / path.name
        if not local.exists():
            shutil.copy(path, local)
        c_s = child_cpu_seconds(["zpaq", "a", str(archive), local.name, "-m5", "-t1"], work)
        d_s = child_cpu_seconds(["zpaq", "x", str(archive), "-to", str(out), "-t1"], work)
        if (out / local.name).read_bytes() != path.read_bytes():
            sys.exit(f"zpaq round trip failed on {name}")
        rows[name] = (archive.stat().st_size, c_s, d_s)
    return rows


def fmt(value, width=8, digits=3):
    return f"{value:{width}.{digits}f}" if value is not None else f"{'-':>{width}}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=3, help="level 2 timed runs per text; the fastest counts")
    args = parser.parse_args()

    need_corpus()
    paths = {name: CORPUS / name for name in CORPUS_FILES}
    texts = {name: p.read_bytes() for name, p in paths.items()}
    with tempfile.TemporaryDirectory() as tmp:
        work = Path(tmp)
        concatenated = work / CONCATENATED
        concatenated.write_bytes(b"".join(texts.values()))
        all_paths = dict(paths, **{CONCATENATED: concatenated})
        texts[CONCATENATED] = concatenated.read_bytes()

        l2 = level2(args.runs, list(paths.values()))
        l2_large = level2(1, list(paths.values()), repeat=8)["repeated"]
        l1 = level1_ratios(texts)
        ppmd = ppmd_sizes(all_paths, work)
        zpaq = zpaq_runs(all_paths, work)

    print()
    print("Ratio (original / compressed); target: level 2 >= 1.05 x PPMd at its best order")
    print(f"{'text':<14}{'level 2':>8}{'target':>8}{'met':>5}{'level 1':>9}{'PPMd':>8}{'order':>6}{'zpaq -m5':>9}")
    for name in all_paths:
        size, packed = l2[name][0], l2[name][1]
        ratio = size / packed
        ppmd_ratio = size / ppmd[name][0] if name in ppmd else None
        target = TARGET_VS_PPMD * ppmd_ratio if ppmd_ratio else None
        met = "-" if target is None else ("yes" if ratio >= target else "NO")
        order = str(ppmd[name][1]) if name in ppmd else "-"
        zpaq_ratio = size / zpaq[name][0] if name in zpaq else None
        print(f"{name:<14}{fmt(ratio)}{fmt(target)}{met:>5} {fmt(l1.get(name))}{fmt(ppmd_ratio)}{order:>6} "
              f"{fmt(zpaq_ratio)}")

    print()
    print(f"Speed, one thread, MB/s of original text; targets: >= {TARGET_MBPS} and >= {TARGET_VS_ZPAQ:g} x zpaq -m5")
    print(f"{'text':<14}{'compress':>9}{'zpaq':>7}{'10x':>7}{'met':>5}{'decompress':>11}{'zpaq':>7}{'10x':>7}{'met':>5}")
    for name in all_paths:
        size, _, c_s, d_s, _ = l2[name]
        cells = []
        for seconds, index in ((c_s, 1), (d_s, 2)):
            speed = size / seconds / MB
            zpaq_speed = size / zpaq[name][index] / MB if name in zpaq else None
            bar = max(TARGET_MBPS, TARGET_VS_ZPAQ * zpaq_speed) if zpaq_speed else TARGET_MBPS
            cells.append((speed, zpaq_speed, TARGET_VS_ZPAQ * zpaq_speed if zpaq_speed else None,
                          "yes" if speed >= bar else "NO"))
        (cs, cz, c10, cm), (ds, dz, d10, dm) = cells
        print(f"{name:<14}{fmt(cs, 9, 2)}{fmt(cz, 7, 2)}{fmt(c10, 7, 2)}{cm:>5}{fmt(ds, 11, 2)}{fmt(dz, 7, 2)}"
              f"{fmt(d10, 7, 2)}{dm:>5}")

    print()
    print(f"Peak memory of the level 2 process, target <= {TARGET_MEMORY_MB} MB (texts held in memory included)")
    for label, row in ((f"{CONCATENATED} ({l2[CONCATENATED][0] / MB:.1f} MB)", l2[CONCATENATED]),
                       (f"{CONCATENATED} x 8 ({l2_large[0] / MB:.1f} MB)", l2_large)):
        peak_mb = row[4] * 1024 / MB
        print(f"{label:<32}{peak_mb:8.1f} MB  {'yes' if peak_mb <= TARGET_MEMORY_MB else 'NO'}")


if __name__ == "__main__":
    main()
