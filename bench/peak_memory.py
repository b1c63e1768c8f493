#!/usr/bin/python3
"""Peak resident memory of one quibra call on a large text, in a fresh process.

    peak_memory.py compress SIZE_MB STREAM    compress the text, write the stream to STREAM
    peak_memory.py decompress SIZE_MB STREAM  decompress STREAM, check it gives the text back

The text is the corpus repeated to about SIZE_MB megabytes. Each run prints one
JSON line: the process's peak resident set before the call, with the input and
the engine already in memory, and after it. Compression and decompression run
in separate processes because the peak only ever grows. The peak is VmHWM from
/proc/self/status rather than ru_maxrss, which on Linux keeps the peak of the
parent that forked this process and so would report the benchmark's own size.
"""
import json
import sys
import time
from pathlib import Path

from corpus import corpus_dir

CORPUS = corpus_dir()
CORPUS_FILES = ("alice29.txt", "asyoulik.txt", "lcet10.txt", "plrabn12.txt")


def build_text(size_mb):
    # Built as one str so that no second copy of the text ever exists.
    corpus = "".join((CORPUS / name).read_bytes().decode("utf-8") for name in CORPUS_FILES)
    return corpus * max(1, round(size_mb * 1e6 / len(corpus)))


def peak_rss_bytes():
    for line in Path("/proc/self/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024  # given in kB
    raise RuntimeError("no VmHWM in /proc/self/status")


def main():
    mode, size_mb, stream_path = sys.argv[1], float(sys.argv[2]), Path(sys.argv[3])
    import quibra

    quibra.compress("")  # build the engine first, so the baseline holds it
    data = build_text(size_mb) if mode == "compress" else stream_path.read_bytes()
    baseline = peak_rss_bytes()
    start = time.perf_counter()
    result = quibra.compress(data) if mode == "compress" else quibra.decompress(data)
    seconds = time.perf_counter() - start
    peak = peak_rss_bytes()

    if mode == "compress":
        text = data
        stream_path.write_bytes(result)
        verified = None  # the decompress run checks the round trip
    else:
        text = build_text(size_mb)
        verified = result == text
    text_bytes = len(text.encode("utf-8"))
    print(json.dumps({"mode": mode, "text_bytes": text_bytes, "seconds": seconds,
                      "baseline_rss_bytes": baseline, "peak_rss_bytes": peak, "verified": verified}))


if __name__ == "__main__":
    main()
