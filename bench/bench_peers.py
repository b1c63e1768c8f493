#!/usr/bin/python3
"""quibra beside general-purpose compressors on the English corpus.

    /usr/bin/python3 bench/bench_peers.py [--quick] [--out DIR]

Measures every compressor on each corpus text, on their concatenation and on a
short-text set (each paragraph compressed on its own, as a message store
would; with quibra level 2 and zstd also with dictionaries trained two-fold:
each half of the paragraphs, split by a hash of each, is compressed with the
dictionary trained on the other half): compressed size, ratio, bits per byte and compression and
decompression speed (MB/s of uncompressed text, median of several in-process
runs). For quibra it also measures peak memory on a large text, first-call
latency, import time, calls per second on ~100-byte texts and two-thread
scaling, and prints them against the performance targets. Every round trip is
verified. Writes DIR/peers.json and DIR/ratio_vs_speed.png (default DIR:
bench/results).

quibra is imported from PYTHONPATH if it is there, else from the repository's
build/ directory.
"""
import argparse
import bz2
import importlib.util
import json
import lzma
import os
import platform
import random
import re
import statistics
import subprocess
import sys
import tempfile
import time
import zlib
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

import brotli
import zstandard

from bench_short import half
from corpus import build_dir, corpus_dir, need_corpus

BENCH = Path(__file__).resolve().parent
REPO = BENCH.parent
CORPUS = corpus_dir()
CORPUS_FILES = ("alice29.txt", "asyoulik.txt", "lcet10.txt", "plrabn12.txt")
CONCATENATED = "corpus (concatenated)"
MB = 1e6
DICTIONARY_SIZES = (32 * 1024, 64 * 1024, 110_000)  # zstd's; quibra's is the last
TIME_BUDGET = 10.0  # seconds of repeated runs per measurement at most, so slow compressors stay bearable


@dataclass
class Codec:
    name: str
    compress: Callable
    decompress: Callable
    takes_str: bool = False  # quibra takes and gives back str; the peers work on bytes


@dataclass
class Settings:
    runs: int              # timed runs per text; the median counts
    short_runs: int        # timed runs over the whole short-text set
    call_runs: int         # timed passes over the ~100-byte messages
    process_runs: int      # fresh processes for import and first-call times
    thread_runs: int
    peak_mb: float         # size of the text for the peak-memory runs
    all_texts: bool        # each corpus text, or only the concatenation


FULL = Settings(runs=5, short_runs=5, call_runs=20, process_runs=7, thread_runs=3, peak_mb=100, all_texts=True)
QUICK = Settings(runs=3, short_runs=1, call_runs=5, process_runs=3, thread_runs=1, peak_mb=10, all_texts=False)


# ---------------------------------------------------------------- compressors

def import_quibra():
    if importlib.util.find_spec("quibra") is None:
        sys.path.insert(0, str(build_dir()))
    import quibra
    return quibra


def quibra_codec(quibra):
    return Codec("quibra", quibra.compress, quibra.decompress, takes_str=True)


def quibra_level2_codec(quibra, dictionary=None, name="quibra level 2"):
    codec = quibra.Codec(level=2, dictionary=dictionary)
    return Codec(name, codec.compress, codec.decompress, takes_str=True)


def zstd_codec(name, level, dict_data=None, bare=False):
    """bare: no checksum, content size or dictionary id in the frame, as a message store would keep it."""
    options = dict(write_checksum=False, write_content_size=False, write_dict_id=False) if bare else {}
    compressor = zstandard.ZstdCompressor(level=level, dict_data=dict_data, **options)
    decompressor = zstandard.ZstdDecompressor(dict_data=dict_data)
    # A decompression object needs no content size in the frame.
    return Codec(name, compressor.compress, lambda z: decompressor.decompressobj().decompress(z))


def deflate_raw(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


def brotli_codec(quality):
    return Codec(f"brotli {quality}", lambda b: brotli.compress(b, quality=quality), brotli.decompress)


def text_peers():
    return [
        Codec("zlib 9", lambda b: zlib.compress(b, 9), zlib.decompress),
        Codec("bz2 9", lambda b: bz2.compress(b, 9), bz2.decompress),
        Codec("lzma 9e", lambda b: lzma.compress(b, preset=9 | lzma.PRESET_EXTREME), lzma.decompress),
        zstd_codec("zstd 3", 3),
        zstd_codec("zstd 19", 19),
        brotli_codec(5),
        brotli_codec(11),
    ]


def message_peers():
    return [
        Codec("deflate 9 raw", deflate_raw, lambda z: zlib.decompress(z, -15)),
        zstd_codec("zstd 3 bare", 3, bare=True),
        zstd_codec("zstd 19 bare", 19, bare=True),
        brotli_codec(5),
        brotli_codec(11),
    ]


# ---------------------------------------------------------------- inputs

def load_corpus():
    return {name: (CORPUS / name).read_bytes() for name in CORPUS_FILES}


def paragraphs(text):
    """The pieces of text between blank lines (lines holding only spaces or tabs count as blank)."""
    return [p for p in re.split(rb"\r?\n(?:[ \t]*\r?\n)+", text) if p.strip()]


# ---------------------------------------------------------------- measurements

def timed(work, runs):
    """Median wall time of `runs` calls of work(), or of fewer once they have taken TIME_BUDGET
    seconds, and the last call's result."""
    seconds = []
    while len(seconds) < runs and sum(seconds) < TIME_BUDGET:
        start = time.perf_counter()
        result = work()
        seconds.append(time.perf_counter() - start)
    return statistics.median(seconds), result


def measure(parts, runs):
    """One table row for (codec, messages) parts: every message compressed alone, all parts summed.

    A whole text is a single message."""
    raw = packed = compress_s = decompress_s = calls = 0
    for codec, messages in parts:
        inputs = [m.decode("utf-8") for m in messages] if codec.takes_str else messages
        t_c, streams = timed(lambda: [codec.compress(m) for m in inputs], runs)
        t_d, outputs = timed(lambda: [codec.decompress(s) for s in streams], runs)
        if outputs != inputs:
            sys.exit(f"{codec.name}: round trip failed")
        raw += sum(map(len, messages))
        packed += sum(map(len, streams))
        compress_s += t_c
        decompress_s += t_d
        calls += len(messages)
    return {"compressor": parts[0][0].name, "messages": calls, "input_bytes": raw, "compressed_bytes": packed,
            "ratio": raw / packed, "bits_per_byte": 8 * packed / raw,
            "compress_MBps": raw / compress_s / MB, "decompress_MBps": raw / decompress_s / MB,
            "compress_calls_per_s": calls / compress_s, "decompress_calls_per_s": calls / decompress_s}


def halves_by_hash(messages):
    """The two halves of a two-fold measurement: equal messages always fall in the same half."""
    return [[m for m in messages if half(m) == k] for k in (0, 1)]


def measure_two_fold(messages, codec_trained_on, runs):
    """One row: each half compressed with the codec whose dictionary was trained on the other
    half, so no message is compressed with a dictionary that saw it."""
    halves = halves_by_hash(messages)
    return measure([(codec_trained_on(halves[1 - k]), halves[k]) for k in (0, 1)], runs)


def zstd_dictionary_codec(size):
    return lambda train: zstd_codec(f"zstd 19 + {size:,} B dict", 19, zstandard.train_dictionary(size, train),
                                    bare=True)


def quibra_dictionary_codec(quibra, size):
    return lambda train: quibra_level2_codec(quibra, quibra.train_dictionary(train, size),
                                             f"quibra level 2 + {size:,} B dict")


def child_env(quibra):
    """The environment of a fresh interpreter that imports this same quibra: the folder
    holding the package, and bytecode caching allowed (PYTHONDONTWRITEBYTECODE dropped), so
    that the import is timed from compiled files as an installed package has them, not with
    the package's sources compiled afresh every time."""
    env = dict(os.environ, PYTHONPATH=str(Path(quibra.__file__).resolve().parent.parent))
    env.pop("PYTHONDONTWRITEBYTECODE", None)
    return env


def run_child(args, env):
    """Standard output of a fresh interpreter running args; its error output is shown if it fails."""
    done = subprocess.run([sys.executable, *args], env=env, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(args)} failed:\n{done.stderr}")
    return done.stdout


def fresh_process_seconds(code, env, runs):
    """Median of the seconds that `code` prints, each run in a fresh interpreter."""
    return statistics.median(float(run_child(["-c", code], env)) for _ in range(runs))


def import_seconds(env, runs):
    run_child(["-c", "import quibra"], env)  # writes the bytecode files if they are not there yet
    return fresh_process_seconds(
        "import time; t = time.perf_counter(); import quibra; print(time.perf_counter() - t)", env, runs)


def first_call_seconds(env, runs):
    return fresh_process_seconds(
        "import time, quibra; t = time.perf_counter(); quibra.compress(''); print(time.perf_counter() - t)", env, runs)


def peak_memory(env, size_mb):
    """Peak memory of compressing and of decompressing a large text, each in its own process."""
    with tempfile.TemporaryDirectory() as tmp:
        stream = Path(tmp) / "stream"
        result = {}
        for mode in ("compress", "decompress"):
            result[mode] = json.loads(run_child([str(BENCH / "peak_memory.py"), mode, str(size_mb), str(stream)], env))
        if not result["decompress"]["verified"]:
            sys.exit("quibra: round trip of the large text failed")
        return result


def growing_text(corpus, chars, seed=11):
    """A long prose text: $QUIBRA_PROSE if set, else a walk over the corpus's words (each with the
    whitespace after it), each next word drawn (seeded) from the words that follow the current one
    somewhere in the corpus, until it holds `chars` characters. Such a text repeats the corpus's word
    pairs but hardly any longer passage, as new prose would, so the cost of its repeats and
    vocabulary grows with it as with new prose; the corpus itself is too short."""
    if "QUIBRA_PROSE" in os.environ:
        return Path(os.environ["QUIBRA_PROSE"]).read_bytes().decode("utf-8")[:chars], os.environ["QUIBRA_PROSE"]
    words = re.findall(r"\S+\s+", corpus.decode("utf-8"))
    following = {}
    for word, after in zip(words, words[1:]):
        following.setdefault(word, []).append(after)
    rng = random.Random(seed)
    word, parts, size = words[0], [], 0
    while size < chars:
        parts.append(word)
        size += len(word)
        word = rng.choice(following.get(word) or words)
    return "".join(parts)[:chars], f"word pairs of the corpus, walked (seed {seed})"


def growth(quibra, corpus, runs, short_chars=250_000, long_chars=4_400_000):
    """MB/s on the first 4.4 MB of a text against MB/s on its first 250 KB, each direction."""
    text, source = growing_text(corpus, long_chars)
    result = {"source": source, "short_chars": short_chars, "long_chars": len(text)}
    for name, prefix in (("short", text[:short_chars]), ("long", text)):
        size = len(prefix.encode("utf-8"))
        t_c, stream = timed(lambda: quibra.compress(prefix), runs)
        t_d, back = timed(lambda: quibra.decompress(stream), runs)
        if back != prefix:
            sys.exit("quibra: round trip of the growing text failed")
        result[f"{name}_compress_MBps"] = size / t_c / MB
        result[f"{name}_decompress_MBps"] = size / t_d / MB
    return result


def thread_scaling(quibra, corpus, runs, text_chars=1_000_000, count=4):
    """Throughput of two threads against one on `count` different 1 MB texts."""
    whole = corpus.decode("utf-8")
    step = len(whole) // count
    texts = [(whole[i * step:] + whole[:i * step])[:text_chars] for i in range(count)]
    streams = [quibra.compress(t) for t in texts]
    result = {"texts": count, "text_bytes": text_chars}
    with ThreadPoolExecutor(max_workers=2) as pool:
        for name, fn, items, expected in (("compress", quibra.compress, texts, streams),
                                          ("decompress", quibra.decompress, streams, texts)):
            one, serial = timed(lambda: [fn(x) for x in items], runs)
            two, parallel = timed(lambda: list(pool.map(fn, items)), runs)
            if serial != expected or parallel != expected:
                sys.exit(f"quibra: {name} in threads gave other results")
            result[f"{name}_speedup"] = one / two
    return result


# ---------------------------------------------------------------- targets

def targets(results):
    """The performance goals as (name, measured, relation, goal, unit) with a pass mark."""
    concat = {row["compressor"]: row for row in results["texts"][CONCATENATED]}
    q, bz = concat["quibra"], concat["bz2 9"]
    extras = results["quibra"]
    grow = extras["growth"]
    short = {row["compressor"]: row for row in results["short_texts"]["rows"]}
    rows = [
        ("compression speed / bz2 9's (stretch 3)", q["compress_MBps"] / bz["compress_MBps"], ">=", 2, "x"),
        ("decompression speed / bz2 9's", q["decompress_MBps"] / bz["decompress_MBps"], ">=", 3, "x"),
        ("compress MB/s, 4.4 MB / 250 KB prefix", grow["long_compress_MBps"] / grow["short_compress_MBps"],
         ">=", 0.85, "x"),
        ("decompress MB/s, 4.4 MB / 250 KB prefix", grow["long_decompress_MBps"] / grow["short_decompress_MBps"],
         ">=", 0.85, "x"),
    ]
    for mode, run in extras["peak_memory"].items():
        rows.append((f"{mode}: (peak RSS - 50 MB) / text", (run["peak_rss_bytes"] - 50 * MB) / run["text_bytes"],
                     "<=", 3, "x"))
    rows += [
        ("first call (engine build)", extras["first_call_ms"], "<", 20, "ms"),
        ("import quibra", extras["import_ms"], "<", 5, "ms"),
        ("compress calls/s, ~100 B", extras["short_calls"]["compress_calls_per_s"], ">=", 200_000, "/s"),
        ("decompress calls/s, ~100 B", extras["short_calls"]["decompress_calls_per_s"], ">=", 200_000, "/s"),
        ("level 2 compress calls/s, ~100 B", extras["level2_calls"]["compress_calls_per_s"], ">=", 20_000, "/s"),
        ("level 2 decompress calls/s, ~100 B", extras["level2_calls"]["decompress_calls_per_s"], ">=", 20_000, "/s"),
        ("level 2 + dict compress calls/s, ~100 B", extras["level2_dictionary_calls"]["compress_calls_per_s"],
         ">=", 20_000, "/s"),
        ("level 2 + dict decompress calls/s, ~100 B", extras["level2_dictionary_calls"]["decompress_calls_per_s"],
         ">=", 20_000, "/s"),
        ("paragraphs: level 2 / level 1 size", short["quibra"]["compressed_bytes"] /
         short["quibra level 2"]["compressed_bytes"], ">=", 1.15, "x"),
        ("paragraphs: zstd 19 + 110 KB dict / level 2 + dict", short["zstd 19 + 110,000 B dict"]["compressed_bytes"] /
         short["quibra level 2 + 110,000 B dict"]["compressed_bytes"], ">=", 1.15, "x"),
        ("2 threads / 1, compress 1 MB", extras["threads"]["compress_speedup"], ">=", 1.8, "x"),
        ("2 threads / 1, decompress 1 MB", extras["threads"]["decompress_speedup"], ">=", 1.8, "x"),
    ]
    met = {">=": lambda a, b: a >= b, "<=": lambda a, b: a <= b, "<": lambda a, b: a < b}
    return [{"target": name, "measured": value, "goal": f"{rel} {goal:g}", "unit": unit,
             "pass": met[rel](value, goal)} for name, value, rel, goal, unit in rows]


# ---------------------------------------------------------------- output

ROW_COLUMNS = [("compressor", "compressor", str), ("bytes", "compressed_bytes", "{:,}".format),
               ("ratio", "ratio", "{:.3f}".format), ("bits/byte", "bits_per_byte", "{:.3f}".format),
               ("comp MB/s", "compress_MBps", "{:.2f}".format), ("decomp MB/s", "decompress_MBps", "{:.2f}".format)]
TARGET_COLUMNS = [("target", "target", str), ("measured", "measured", lambda v: f"{v:,.0f}" if v >= 1000 else f"{v:.2f}"),
                  ("unit", "unit", str), ("goal", "goal", str), ("", "pass", lambda ok: "PASS" if ok else "FAIL")]


def print_table(title, rows, columns):
    cells = [[fmt(row[key]) for _, key, fmt in columns] for row in rows]
    widths = [max(len(header), *(len(line[i]) for line in cells)) for i, (header, _, _) in enumerate(columns)]
    line = lambda values: "  ".join(v.ljust(w) if i == 0 else v.rjust(w) for i, (v, w) in enumerate(zip(values, widths)))
    print(f"\n{title}")
    print(line([header for header, _, _ in columns]))
    print("  ".join("-" * w for w in widths))
    for values in cells:
        print(line(values))


def plot(rows, size, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.ticker import FuncFormatter

    fig, ax = plt.subplots(figsize=(8, 5.5))
    for row in rows:
        ours = row["compressor"] == "quibra"
        ax.scatter(row["compress_MBps"], row["ratio"], s=90 if ours else 50, color="tab:red" if ours else "tab:blue",
                   zorder=3)
        ax.annotate(row["compressor"], (row["compress_MBps"], row["ratio"]), xytext=(7, 4),
                    textcoords="offset points", fontsize=10, fontweight="bold" if ours else "normal")
    ax.set_xscale("log")
    ax.xaxis.set_major_formatter(FuncFormatter(lambda value, _: f"{value:g}"))
    ax.set_xlabel("compression speed, MB/s (log scale)")
    ax.set_ylabel("compression ratio (original / compressed)")
    ax.set_title(f"English corpus, 4 texts concatenated ({size / MB:.2f} MB)")
    ax.grid(True, which="both", alpha=0.3)
    ax.margins(x=0.25, y=0.12)
    fig.tight_layout()
    fig.savefig(path, dpi=120)
    plt.close(fig)


# ---------------------------------------------------------------- main

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true", help="fewer runs, only the concatenation, 10 MB peak-memory text")
    parser.add_argument("--out", type=Path, default=BENCH / "results", help="directory for peers.json and the plot")
    args = parser.parse_args()
    need_corpus()
    sys.stdout.reconfigure(line_buffering=True)  # tables show up as they are measured, even through a pipe
    settings = QUICK if args.quick else FULL
    args.out.mkdir(parents=True, exist_ok=True)

    quibra = import_quibra()
    quibra.compress("")  # the engine build is measured on its own below
    ours = quibra_codec(quibra)
    corpus = load_corpus()
    concatenated = b"".join(corpus.values())
    texts = {**(corpus if settings.all_texts else {}), CONCATENATED: concatenated}
    messages = [p for text in corpus.values() for p in paragraphs(text)]
    load = os.getloadavg()[0]
    results = {"meta": {"python": sys.version.split()[0], "machine": platform.machine(), "cpus": os.cpu_count(),
                        "load_average": load, "quick": args.quick, "quibra": quibra.__file__, "runs": settings.runs},
               "texts": {}}
    print(f"quibra from {quibra.__file__}; {os.cpu_count()} CPUs, load average {load:.2f} "
          "(speeds and thread scaling suffer when others use the cores)")

    for name, text in texts.items():
        results["texts"][name] = [measure([(codec, [text])], settings.runs) for codec in [ours, *text_peers()]]
        print_table(f"{name}: {len(text):,} bytes", results["texts"][name], ROW_COLUMNS)

    level2 = quibra_level2_codec(quibra)
    short = [measure([(codec, messages)], settings.short_runs) for codec in [ours, level2, *message_peers()]]
    short.append(measure_two_fold(messages, quibra_dictionary_codec(quibra, DICTIONARY_SIZES[-1]),
                                  settings.short_runs))
    short += [measure_two_fold(messages, zstd_dictionary_codec(size), settings.short_runs)
              for size in DICTIONARY_SIZES]
    results["short_texts"] = {"messages": len(messages), "input_bytes": sum(map(len, messages)),
                              "dictionary_sizes": DICTIONARY_SIZES, "rows": short}
    print_table(f"short texts: {len(messages):,} paragraphs, {sum(map(len, messages)):,} bytes, "
                f"each compressed alone (mean {sum(map(len, messages)) / len(messages):.0f} bytes)",
                short, ROW_COLUMNS)
    print("A dictionary must ship with the data; each half of the paragraphs (split by a hash of each) is "
          "measured with the dictionary trained on the other half.")

    env = child_env(quibra)
    hundred_byte = [m for m in messages if 60 <= len(m) <= 140]
    results["quibra"] = {
        "import_ms": 1e3 * import_seconds(env, settings.process_runs),
        "first_call_ms": 1e3 * first_call_seconds(env, settings.process_runs),
        "short_calls": measure([(ours, hundred_byte)], settings.call_runs),
        "level2_calls": measure([(level2, hundred_byte)], settings.call_runs),
        "level2_dictionary_calls": measure(
            [(quibra_dictionary_codec(quibra, DICTIONARY_SIZES[-1])(halves_by_hash(messages)[1]), hundred_byte)],
            settings.call_runs),
        "threads": thread_scaling(quibra, concatenated, settings.thread_runs),
        "growth": growth(quibra, concatenated, settings.runs),
        "peak_memory": peak_memory(env, settings.peak_mb),
    }
    results["targets"] = targets(results)
    extras = results["quibra"]
    print(f"\nquibra: import {extras['import_ms']:.2f} ms, first call {extras['first_call_ms']:.2f} ms "
          f"(medians of {settings.process_runs} fresh processes); "
          f"calls/s over {len(hundred_byte)} paragraphs of 60-140 bytes "
          f"(mean {sum(map(len, hundred_byte)) / len(hundred_byte):.0f})")
    for mode, run in extras["peak_memory"].items():
        print(f"quibra peak memory, {mode} {run['text_bytes'] / MB:.1f} MB: peak RSS {run['peak_rss_bytes'] / MB:.1f} MB, "
              f"{run['baseline_rss_bytes'] / MB:.1f} MB before the call, {run['text_bytes'] / run['seconds'] / MB:.2f} MB/s")
    grow = extras["growth"]
    print(f"quibra as the text grows ({grow['source']}): first {grow['short_chars'] / 1e3:.0f} KB "
          f"{grow['short_compress_MBps']:.2f} / {grow['short_decompress_MBps']:.2f} MB/s, first "
          f"{grow['long_chars'] / MB:.1f} MB {grow['long_compress_MBps']:.2f} / {grow['long_decompress_MBps']:.2f} MB/s "
          "(compress / decompress)")
    print_table("targets (quibra and bz2 9 measured in this run)", results["targets"], TARGET_COLUMNS)

    (args.out / "peers.json").write_text(json.dumps(results, indent=2) + "\n")
    plot(results["texts"][CONCATENATED], len(concatenated), args.out / "ratio_vs_speed.png")
    print(f"\nwrote {args.out / 'peers.json'} and {args.out / 'ratio_vs_speed.png'}")


if __name__ == "__main__":
    main()
