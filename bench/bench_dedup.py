"""Level 2's long-range memory on a redundant collection, beside xz and zstd --long.

    /usr/bin/python3 bench/bench_dedup.py                        # build the collection, then measure
    /usr/bin/python3 bench/bench_dedup.py --baseline OLD/quibra  # and compare with another build's level 2
    /usr/bin/python3 bench/bench_dedup.py --build-only           # only the collection and its manifest

The collection is the documentation Debian installs with its packages, full of
licences and changelog paragraphs that repeat from package to package: for
each installed package with its own folder in /usr/share/doc (sorted by name;
folders that are links to another package's are skipped), its copyright file,
then its changelogs, NEWS and README files (sorted; .gz ones uncompressed),
each file followed by a blank line, until --mb is reached. The manifest
beside it names every package taken with its version, the files and bytes it
gave, and the collection's SHA-256, so the same package versions give the
same bytes.

In one run, each tool compresses the collection from a file to a file and
decompresses it back as a separate process under /usr/bin/time, with 2
threads where it has threads (xz -9e -T2, zstd -19 --long=31 -T2); every
round trip is checked byte for byte. Targets, each with PASS/FAIL:
  - level 2 --long's ratio at least 1.05 times the better of xz's and zstd's;
  - compression and decompression of the collection with 2 threads at least
    as fast as level 2 without --long (of the --baseline build if given),
    wall time, best of --runs;
  - on the four corpus texts and on a text with nothing far back to find
    (samples/moby-dick.txt), level 2 --long's files no larger than level 2's
    without it (the --baseline build's, if given) within 0.01%.
The machine's load average is printed with the figures: on a shared machine
wall times move, CPU times less.
"""
import argparse
import gzip
import subprocess
import tempfile
from pathlib import Path

from bench_cli import measure_tools, need_programs, round_trip, write_collection
from corpus import CORPUS_TEXTS, ROOT, need_corpus

DOC = Path("/usr/share/doc")
DEFAULT_DIR = ROOT / "bench" / "results" / "dedup-collection"
FIRST = ("copyright",)
THEN = ("changelog", "NEWS", "README")  # name prefixes, after the copyright file


def package_versions():
    listed = subprocess.run(["dpkg-query", "-W", "-f=${Package} ${Version} ${Status}\n"],
                            capture_output=True, text=True, check=True).stdout
    versions = {}
    for line in listed.splitlines():
        package, version, *status = line.split()
        if status[-1] == "installed":
            versions[package] = version
    return versions


def files_of(folder: Path):
    plain = [f for f in folder.iterdir() if f.is_file() and not f.is_symlink()]
    first = sorted(f for f in plain if f.name in FIRST)
    then = sorted(f for f in plain if f.name.startswith(THEN))
    return first + then


def build_collection(target: Path, size: int):
    versions = package_versions()
    manifest, total = {"source": str(DOC), "packages": []}, 0
    with open(target, "wb") as out:
        for folder in sorted(DOC.iterdir()):
            if total >= size:
                break
            if folder.is_symlink() or not folder.is_dir() or folder.name not in versions:
                continue
            taken = given = 0
            for name in files_of(folder):
                raw = name.read_bytes()
                data = (gzip.decompress(raw) if name.suffix == ".gz" else raw) + b"\n"
                out.write(data)
                total += len(data)
                taken += 1
                given += len(data)
            if taken:
                manifest["packages"].append({"package": folder.name, "version": versions[folder.name],
                                             "files": taken, "bytes": given})
    return manifest


def verdict(ok):
    return "PASS" if ok else "FAIL"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mb", type=float, default=60, help="collection size in MB (10^6 bytes)")
    parser.add_argument("--dir", type=Path, default=DEFAULT_DIR, help="where the collection goes")
    parser.add_argument("--baseline", help="the quibra command of a build to compare level 2 with")
    parser.add_argument("--runs", type=int, default=1, help="runs per tool; the best wall time counts")
    parser.add_argument("--build-only", action="store_true")
    args = parser.parse_args()

    text, manifest = write_collection(args.dir, int(args.mb * 1e6), build_collection)
    size = manifest["bytes"]
    print(f"collection: {size} bytes from {len(manifest['packages'])} packages' {DOC}, "
          f"sha256 {manifest['sha256']} (manifest: {args.dir / 'manifest.json'})")
    if args.build_only:
        return

    quibra = need_programs("xz", "zstd")
    tools = {
        "quibra L1 -T2": ([quibra, "--level", "1", "-c", "-T2"], [quibra, "-d", "-c", "-T2"]),
        "quibra L2 -T2": ([quibra, "--level", "2", "-c", "-T2"], [quibra, "-d", "-c", "-T2"]),
        "quibra L2 --long -T2": ([quibra, "--level", "2", "--long", "-c", "-T2"], [quibra, "-d", "-c", "-T2"]),
        "xz -9e -T2": (["xz", "-9e", "-T2", "-c"], ["xz", "-d", "-c", "-T2"]),
        "zstd -19 --long=31": (["zstd", "-19", "--long=31", "-T2", "-c", "-q"],
                               ["zstd", "-d", "--long=31", "-c", "-q"]),
    }
    if args.baseline:
        tools["baseline L2 -T2"] = ([args.baseline, "--level", "2", "-c", "-T2"], [args.baseline, "-d", "-c", "-T2"])
    with tempfile.TemporaryDirectory(dir=args.dir) as work:
        work = Path(work)
        results = measure_tools(tools, text, work, args.runs)

        ratio = {name: size / r[0] for name, r in results.items()}
        peer = max(ratio["xz -9e -T2"], ratio["zstd -19 --long=31"])
        print(f"\nlevel 2 --long against the better peer: {ratio['quibra L2 --long -T2'] / peer:.3f}x "
              f"(target >= 1.05x): {verdict(ratio['quibra L2 --long -T2'] >= 1.05 * peer)}")
        # Speed: --long against level 2 without it (of a build before, with --baseline).
        new, old = results["quibra L2 --long -T2"], results["baseline L2 -T2" if args.baseline else "quibra L2 -T2"]
        print(f"compression, 2 threads: {old[1][0]:.2f} s before, {new[1][0]:.2f} s now "
              f"(target: no slower): {verdict(new[1][0] <= old[1][0])}")
        print(f"decompression, 2 threads: {old[2][0]:.2f} s before, {new[2][0]:.2f} s now "
              f"(target: no slower): {verdict(new[2][0] <= old[2][0])}")
        # Where there is nothing far back to find, --long must cost nothing
        # beside level 2 without it (of the --baseline build if given).
        reference = args.baseline or quibra
        print(f"\n{'text':<16} {'bytes':>9} {'before':>9} {'now':>9} {'change':>8}  target: no larger (0.01%)")
        folder = need_corpus()
        for path in [folder / name for name in CORPUS_TEXTS] + [ROOT / "samples" / "moby-dick.txt"]:
            now = round_trip([quibra, "--level", "2", "--long", "-c", "-T2"], [quibra, "-d", "-c", "-T2"], path, work, 1)[0]
            before = round_trip([reference, "--level", "2", "-c", "-T2"], [reference, "-d", "-c", "-T2"], path,
                                work, 1)[0]
            print(f"{path.name:<16} {path.stat().st_size:>9} {before:>9} {now:>9} {now - before:>+8}  "
                  f"{verdict(now <= before * 1.0001)}", flush=True)


if __name__ == "__main__":
    main()
