#!/usr/bin/python3
"""Single small files of English text, each compressed alone: quibra levels 1
and 2 (.qb files, as the command writes them) beside brotli -q 11, xz -9e and
zstd -19, by size bucket, with each target's PASS/FAIL.

    /usr/bin/python3 bench/bench_small_files.py [--per-bucket 150]

Files (none of them trains anything built into quibra):
  - manual pages rendered to text (`man -l PAGE | col -bx`, MANWIDTH=80) of the
    packages in MANUAL_PACKAGES;
  - documentation files: git's release notes (/usr/share/doc/git/RelNotes) and
    the NEWS files of DOC_PACKAGES.
The packages are located with dpkg (and installed with apt-get when missing);
their versions are printed with the results. Files are bucketed by size (1-4,
4-16, 16-64, 64-256 KB) and at most --per-bucket taken from each, spread
evenly over the sorted paths. A bucket's figure is the sum of original sizes
over the sum of compressed sizes.

Also, in one run:
  - 100 files of 2-8 KB compressed and decompressed in one Python process and
    through one command, without and with a 110 KB dictionary (trained on other
    files of the set): target, with <= 2x without; likewise 10 files of
    64-256 KB in one process, which the long model codes from its state
    after the dictionary;
  - quibra.open writing and reading files of 2 KB in one process: target
    >= 200 files per second each way;
  - the command on one 2 KB file, at level 2 beside level 1 (best of 20 runs,
    alternated): target about level 1's time, at most 2x;
  - the built-in prior ready for use in a fresh process, and the long model's
    built-in primer: target <= 50 ms each.
"""
import argparse
import gzip
import io
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from corpus import build_dir  # noqa: E402

sys.path.insert(0, str(build_dir()))
import quibra  # noqa: E402

MANUAL_PACKAGES = ["coreutils", "util-linux", "systemd", "git-man", "manpages", "openssh-client", "procps",
                   "apt", "dpkg", "binutils-common", "bash", "man-db", "tar", "findutils", "grep"]
DOC_PACKAGES = ["git", "coreutils", "e2fsprogs", "libgnutls30", "man-db", "dbus-daemon", "libnettle8"]
BUCKETS = [(1, 4), (4, 16), (16, 64), (64, 256)]  # KB
TARGET = 1.15  # level 2 over the best peer, in every bucket
PEERS = {
    "brotli -q11": ["brotli", "-q", "11", "-c"],
    "xz -9e": ["xz", "-9e", "-c", "-T", "1"],
    "zstd -19": ["zstd", "-19", "-c", "-q"],
}
QUIBRA = str(build_dir() / "src" / "cli" / "quibra")


def package_files(package):
    listed = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True)
    if listed.returncode != 0:
        subprocess.run(["apt-get", "install", "-y", "-q", package], check=True, capture_output=True)
        listed = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True, check=True)
    return [Path(p) for p in listed.stdout.split() if Path(p).is_file()]


def version(package):
    return subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package], capture_output=True,
                          text=True).stdout


def rendered(page):
    result = subprocess.run(f"man -l '{page}' 2>/dev/null | col -bx", shell=True, capture_output=True,
                            env={"MANWIDTH": "80", "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"})
    return result.stdout


def gather():
    """name -> text, every file of the set."""
    texts = {}
    for package in MANUAL_PACKAGES:
        for path in package_files(package):
            if "/man/man" in str(path) and "/man/man3" not in str(path) and path.suffix == ".gz":
                texts[f"{package}:{path.name}"] = rendered(path)
    for package in DOC_PACKAGES:
        for path in package_files(package):
            name = path.name
            if package == "git" and "/RelNotes/" in str(path) or name.startswith("NEWS"):
                data = path.read_bytes()
                texts[f"{package}:{name}"] = gzip.decompress(data) if name.endswith(".gz") else data
    return texts


def pick(texts, per_bucket):
    buckets = {}
    for lo, hi in BUCKETS:
        names = sorted(n for n, t in texts.items() if lo * 1024 <= len(t) < hi * 1024)
        step = max(1, len(names) / per_bucket)
        buckets[(lo, hi)] = [names[int(i * step)] for i in range(min(per_bucket, len(names)))]
    return buckets


def qb(text, level, dictionary=None):
    out = io.BytesIO()
    with quibra.open(out, "wb", level=level, dictionary=dictionary) as f:
        f.write(text)
    return out.getvalue()


def peer_size(command, text):
    return len(subprocess.run(command, input=text, capture_output=True, check=True).stdout)


def ratios(texts, buckets):
    print(f"{'bucket':>10} {'files':>5} {'quibra -1':>9} {'quibra -2':>9} "
          + " ".join(f"{p:>11}" for p in PEERS) + f"  level 2 / best peer (target {TARGET})")
    verdicts = []
    for (lo, hi), names in buckets.items():
        if not names:
            continue
        original = sum(len(texts[n]) for n in names)
        sizes = {"1": 0, "2": 0, **{p: 0 for p in PEERS}}
        for n in names:
            text = texts[n]
            two = qb(text, 2)
            assert quibra.open(io.BytesIO(two)).read() == text, n
            sizes["1"] += len(qb(text, 1))
            sizes["2"] += len(two)
            for p, command in PEERS.items():
                sizes[p] += peer_size(command, text)
        figure = {k: original / v for k, v in sizes.items()}
        best = max(figure[p] for p in PEERS)
        verdict = figure["2"] >= TARGET * best
        verdicts.append(verdict)
        print(f"{f'{lo}-{hi} KB':>10} {len(names):>5} {figure['1']:>9.3f} {figure['2']:>9.3f} "
              + " ".join(f"{figure[p]:>11.3f}" for p in PEERS)
              + f"  {figure['2'] / best:.3f}x {'PASS' if verdict else 'FAIL'}")
    return verdicts


def timed(work):
    start = time.perf_counter()
    work()
    return time.perf_counter() - start


def dictionary_cost(texts, buckets):
    small = sorted(n for n, t in texts.items() if 2048 <= len(t) < 8192)
    chosen = small[::max(1, len(small) // 100)][:100]
    others = [texts[n] for n in small if n not in set(chosen)]
    dictionary = quibra.train_dictionary(others, size=110_000)
    files = [texts[n] for n in chosen]

    def python_round(d):
        packed = [qb(t, 2, d) for t in files]
        for p, t in zip(packed, files):
            assert quibra.open(io.BytesIO(p), dictionary=d).read() == t
        return packed

    qb(files[0], 2, dictionary)  # the dictionary loads once per process, in either case
    plain = timed(lambda: python_round(None))
    with_d = timed(lambda: python_round(dictionary))
    with tempfile.TemporaryDirectory() as folder:
        paths = []
        for k, t in enumerate(files):
            paths.append(Path(folder) / f"f{k}")
            paths[-1].write_bytes(t)
        (Path(folder) / "d").write_bytes(dictionary)

        def command(extra):
            subprocess.run([QUIBRA, "-f", "-q", *extra, *map(str, paths)], check=True)
            subprocess.run([QUIBRA, "-d", "-f", "-q", *extra, *[f"{p}.qb" for p in paths]], check=True)

        command_plain = timed(lambda: command([]))
        command_d = timed(lambda: command(["-D", str(Path(folder) / "d")]))
    # Files beyond 64 KiB take the long model, which starts every block from
    # its state after the dictionary (made on the first, above all).
    large = [texts[n] for n in sorted(n for n, t in texts.items() if 64 * 1024 <= len(t) < 256 * 1024)][:10]
    qb(large[0], 2, dictionary)
    large_plain = timed(lambda: [quibra.open(io.BytesIO(qb(t, 2))).read() for t in large])
    large_d = timed(lambda: [quibra.open(io.BytesIO(qb(t, 2, dictionary)), dictionary=dictionary).read()
                             for t in large])
    verdicts = []
    for what, without, with_ in ((f"{len(files)} files of 2-8 KB, one Python process", plain, with_d),
                                 (f"{len(files)} files of 2-8 KB, one command", command_plain, command_d),
                                 (f"{len(large)} files of 64-256 KB, one Python process", large_plain, large_d)):
        verdict = with_ <= 2 * without
        verdicts.append(verdict)
        print(f"{what}: {without:.2f} s without, {with_:.2f} s with a "
              f"{len(dictionary) // 1000} KB dictionary ({with_ / without:.2f}x; target <= 2x) "
              f"{'PASS' if verdict else 'FAIL'}")
    return verdicts


def ready_in_fresh_process(what, probe):
    """Runs `probe` (which prints a time in seconds) in 5 fresh interpreters
    and prints the fastest beside its target (50 ms); True when it is met."""
    ready = min(float(subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True, check=True,
                                     env={"PYTHONPATH": str(build_dir())}).stdout) for _ in range(5))
    print(f"{what} ready for use: {ready * 1000:.0f} ms (target <= 50 ms) {'PASS' if ready <= 0.05 else 'FAIL'}")
    return ready <= 0.05


def small_file_speed(texts):
    text = next(t for n, t in sorted(texts.items()) if 2000 <= len(t) < 2100)
    count = 300
    packed = qb(text, 2)
    write = count / timed(lambda: [qb(text, 2) for _ in range(count)])
    read = count / timed(lambda: [quibra.open(io.BytesIO(packed)).read() for _ in range(count)])
    verdicts = []
    for how, rate in (("write", write), ("read", read)):
        verdicts.append(rate >= 200)
        print(f"quibra.open, {how} a {len(text)}-byte file: {rate:.0f} files/s (target >= 200) "
              f"{'PASS' if rate >= 200 else 'FAIL'}")
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "f"
        path.write_bytes(text)
        times = {"1": float("inf"), "2": float("inf")}
        for _ in range(20):  # alternated, so that both see the same moments of a shared machine
            for level in times:
                times[level] = min(times[level], timed(lambda: subprocess.run(
                    [QUIBRA, "--level", level, "-f", "-q", str(path)], check=True)))
    slower = times["2"] / times["1"]
    verdicts.append(slower <= 2)
    print(f"the command on a {len(text)}-byte file: level 2 {times['2'] * 1000:.1f} ms, "
          f"level 1 {times['1'] * 1000:.1f} ms (best of 20 alternated): {slower:.2f}x "
          f"(target: about level 1's, <= 2x) {'PASS' if slower <= 2 else 'FAIL'}")
    # The built-in prior's first use in a process, the engine (which level 1
    # needs too) built before.
    verdicts.append(ready_in_fresh_process(
        "the built-in prior",
        "import time, quibra; quibra.compress(b'x'); t = time.perf_counter(); "
        "quibra.Codec().compress(b'hello'); print(time.perf_counter() - t)"))
    # Likewise the long model's state after its built-in primer, taken on the
    # first level-2 file of a few KB: that file's time less a second one's.
    verdicts.append(ready_in_fresh_process(
        "the long model's built-in primer",
        "import io, time, quibra; quibra.compress(b'x'); quibra.Codec().compress(b'hello'); "
        f"text = {text!r}\n"
        "def write():\n"
        "    t = time.perf_counter()\n"
        "    with quibra.open(io.BytesIO(), 'wb', level=2) as f: f.write(text)\n"
        "    return time.perf_counter() - t\n"
        "print(write() - write())"))
    return verdicts


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--per-bucket", type=int, default=150)
    args = parser.parse_args()
    texts = gather()
    print("packages: " + ", ".join(f"{p} {version(p)}" for p in sorted(set(MANUAL_PACKAGES + DOC_PACKAGES))))
    print("tools: " + "; ".join(subprocess.run(c, capture_output=True, text=True).stdout.strip().splitlines()[0]
                                for c in (["brotli", "--version"], ["xz", "--version"], ["zstd", "--version"])))
    buckets = pick(texts, args.per_bucket)
    verdicts = ratios(texts, buckets) + dictionary_cost(texts, buckets) + small_file_speed(texts)
    print(f"{sum(verdicts)} of {len(verdicts)} targets met")


if __name__ == "__main__":
    main()
