#!/usr/bin/env python3
"""Damage trials: every kind of stream quibra reads from outside, damaged at
random, and what each decoder did with it.

Each trial takes one good stream (.qb files of both levels cut into 4 KiB
blocks, compact streams with and without a dictionary, and dictionaries), damages it
(a cut, a flipped bit, a burst of random bytes, bytes inserted, deleted or
appended) and decodes it in a separate process, so that a crash or a hang is
seen and counted instead of ending the run:

    rejected  a documented error (ValueError, EOFError)
    same      the original text (damage in a byte the decoder may ignore)
    wrong     another text, with no error: a fault, except for the compact
              form's documented 8-bit check, which lets about 1 damaged stream
              in 256 through
    crash     the process died (a signal, or an undocumented exception)
    hang      no answer within the time limit

    PYTHONPATH=build /usr/bin/python3 bench/damage_trials.py [--trials N] [--kind K]
"""
import argparse
import concurrent.futures as futures
import io
import os
import random
import sys
import time
from pathlib import Path

from corpus import build_dir

if __name__ == "__main__":
    sys.path.insert(0, str(build_dir()))
import quibra  # noqa: E402

ROOT = Path(__file__).resolve().parents[1]
DOCUMENTED = (ValueError, EOFError)
HANG_SECONDS = 60


def sample_texts():
    moby = (ROOT / "samples" / "moby-dick.txt").read_text(encoding="utf-8")
    return [moby[1000:1100], moby[20000:29000], moby[50000:62000] + "\x00\xff caf\u00e9 " * 3]


def short_texts():
    moby = (ROOT / "samples" / "moby-dick.txt").read_text(encoding="utf-8")
    lines = [line for line in moby.splitlines() if 20 < len(line) < 140]
    return lines[100:106]


def dictionary():
    return quibra.train_dictionary(short_texts() * 2 + [t[:2000] for t in sample_texts()], size=4000)


def _qb_file(level, text):
    # Several blocks from a small text, so that a damaged file meets block
    # headers, block checks, the end marker and the trailer; the block size
    # is read when a writer starts, and set only for it.
    before = os.environ.get("QUIBRA_TEST_BLOCK_SIZE")
    os.environ["QUIBRA_TEST_BLOCK_SIZE"] = "4096"
    try:
        c = quibra.QuibraCompressor(level=level)
    finally:
        if before is None:
            del os.environ["QUIBRA_TEST_BLOCK_SIZE"]
        else:
            os.environ["QUIBRA_TEST_BLOCK_SIZE"] = before
    return c.compress(text.encode()) + c.flush()


def _read_qb(data):
    with quibra.open(io.BytesIO(data)) as f:
        return f.read().decode("utf-8", "surrogateescape")


def _read_compact(data, dictionary_bytes=None):
    return quibra.Codec(dictionary=dictionary_bytes).decompress_bytes(data).decode("utf-8", "surrogateescape")


# A damaged dictionary is wrong if it loads and then either fails to round
# trip a text or decodes a stream of the undamaged dictionary into another text.
def _use_dictionary(data, probe, stream_of_original):
    codec = quibra.Codec(dictionary=data)
    if codec.decompress(codec.compress(probe)) != probe:
        return "wrong"
    try:
        text = codec.decompress(stream_of_original)
    except DOCUMENTED:
        return "rejected"
    return "same" if text == probe else "wrong"


def kinds():
    """name -> (good streams with their texts, decode(stream, extra) -> text or outcome)."""
    texts, shorts, d = sample_texts(), short_texts(), dictionary()
    with_d = quibra.Codec(dictionary=d)
    probe = shorts[0]
    return {
        "level-1 .qb": ([(_qb_file(1, t), t, None) for t in texts], _read_qb),
        "level-2 .qb": ([(_qb_file(2, t), t, None) for t in texts], _read_qb),
        "compact": ([(quibra.Codec().compress(t), t, None) for t in shorts], _read_compact),
        "compact with dictionary": ([(with_d.compress(t), t, d) for t in shorts], _read_compact),
        "compact, 32-bit check": ([(quibra.Codec(check=32).compress(t), t, None) for t in shorts], _read_compact),
        "dictionary": ([(d, None, (probe, with_d.compress(probe)))], _use_dictionary),
    }


def damage(stream, rng):
    how = rng.choice(["cut", "bit", "burst", "insert", "delete", "append"])
    b = bytearray(stream)
    at = rng.randrange(len(b))
    if how == "cut":
        return how, bytes(b[:at])
    if how == "bit":
        b[at] ^= 1 << rng.randrange(8)
    elif how == "burst":
        n = rng.randint(1, 8)
        b[at:at + n] = bytes(rng.randrange(256) for _ in range(n))
    elif how == "insert":
        b[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 8)))
    elif how == "delete":
        del b[at:at + rng.randint(1, 8)]
    else:
        b += bytes(rng.randrange(256) for _ in range(rng.randint(1, 8)))
    return how, bytes(b)


_KINDS = None


def trial(kind, index, damaged, seed):
    """Runs in a worker process: the outcome of decoding one damaged stream."""
    global _KINDS
    if _KINDS is None:
        _KINDS = kinds()
    good, decode = _KINDS[kind]
    _, text, extra = good[index % len(good)]
    try:
        if kind == "dictionary":
            return decode(damaged, *extra)
        result = decode(damaged, extra) if extra is not None else decode(damaged)
    except DOCUMENTED:
        return "rejected"
    return "same" if result == text else "wrong"


def run(kind, trials, seed=1, workers=1):
    """Counts of each outcome over `trials` damaged streams of `kind`."""
    good, _ = kinds()[kind]
    for index, (stream, _, _) in enumerate(good):
        if trial(kind, index, stream, seed) != "same":
            raise AssertionError(f"{kind}: an undamaged stream did not decode to its text")
    rng = random.Random(seed)
    jobs = []
    for i in range(trials):
        stream = good[i % len(good)][0]
        jobs.append((i % len(good), *damage(stream, rng)))
    counts = {}
    pool = futures.ProcessPoolExecutor(workers)
    pending = list(enumerate(jobs))
    while pending:
        batch, pending = pending[:64], pending[64:]
        submitted = [(n, pool.submit(trial, kind, index, damaged, seed)) for n, (index, _, damaged) in batch]
        for n, future in submitted:
            try:
                outcome = future.result(timeout=HANG_SECONDS)
            except futures.TimeoutError:
                outcome = "hang"
            except Exception:  # a dead worker, or an undocumented exception
                outcome = "crash"
            if outcome in ("hang", "crash"):
                # Start again from the next trial in a fresh pool: the trials of
                # the batch after this one are tried again there.
                for process in list(getattr(pool, "_processes", {}).values()):
                    process.kill()
                pool.shutdown(wait=False, cancel_futures=True)
                pool = futures.ProcessPoolExecutor(workers)
                rest = [(m, jobs[m]) for m, _ in submitted if m > n]
                pending = rest + pending
                how = jobs[n][1]
                counts[(how, outcome)] = counts.get((how, outcome), 0) + 1
                break
            how = jobs[n][1]
            counts[(how, outcome)] = counts.get((how, outcome), 0) + 1
    pool.shutdown()
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--trials", type=int, default=2000, help="damaged streams per kind (default 2000)")
    parser.add_argument("--kind", action="append", help="only this kind (repeatable)")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1)
    args = parser.parse_args()
    names = args.kind or list(kinds())
    print(f"{'kind':<24} {'trials':>6} {'rejected':>8} {'same':>5} {'wrong':>5} {'crash':>5} {'hang':>4}  "
          f"{'seconds':>7}  verdict")
    failed = False
    for name in names:
        start = time.perf_counter()
        counts = run(name, args.trials, workers=args.workers)
        total = {o: sum(v for (_, oc), v in counts.items() if oc == o)
                 for o in ("rejected", "same", "wrong", "crash", "hang")}
        # The compact form's 8-bit check lets through about 1 in 256 of the
        # damaged streams that decode at all; twice that rate is a fault.
        allowed = 2 * args.trials // 256 if name in ("compact", "compact with dictionary") else 0
        ok = total["crash"] == 0 and total["hang"] == 0 and total["wrong"] <= allowed
        failed |= not ok
        verdict = "PASS" if ok else "FAIL"
        note = f" (wrong allowed: {allowed}, the 8-bit check)" if allowed else ""
        print(f"{name:<24} {args.trials:>6} {total['rejected']:>8} {total['same']:>5} {total['wrong']:>5} "
              f"{total['crash']:>5} {total['hang']:>4}  {time.perf_counter() - start:>7.1f}  {verdict}{note}",
              flush=True)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
