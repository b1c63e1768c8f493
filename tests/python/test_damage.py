import io

import pytest

import quibra

import damage_rate  # bench/, put on the path by conftest
from conftest import needs_corpus, read_varint
from test_cli import block_sizes, english, run


@pytest.mark.parametrize("name", ["sentence", pytest.param("paragraph", marks=needs_corpus),
                                  pytest.param("chapter", marks=needs_corpus)])
def test_damage_never_crashes_and_is_mostly_caught(name):
    text = damage_rate.sample_texts()[name]
    # tally() lets only the documented exceptions through: any other one fails here.
    counts = damage_rate.tally(text, flips=200)
    truncations = sum(v for (kind, _), v in counts.items() if kind == "truncation")
    # A stream cut at a word boundary can still end in the coder's start state 1
    # (a coder without input drifts towards small states), so a few slip through.
    assert counts.get(("truncation", "silent"), 0) <= 0.03 * truncations
    assert counts.get(("truncation", "same"), 0) == 0
    assert counts.get(("bit flip", "rejected"), 0) > 100


# What every reader of .qb files hands out before a failure: the text of the
# blocks whose checks passed, then the error, however much is asked for at a
# time and however the data comes; only a read of all the rest, which must
# reach the end, gives nothing but the error.
def _caught(read, data):
    out = []
    try:
        read(data, out)
    except (ValueError, EOFError) as error:
        return b"".join(out), str(error)
    return b"".join(out), None


def _decompressor(max_length, piece):
    def read(data, out):
        d = quibra.QuibraDecompressor(threads=2)
        for i in range(0, len(data), piece):
            out.append(d.decompress(data[i:i + piece], max_length))
            while not d.needs_input and not d.eof:
                out.append(d.decompress(b"", max_length))
        if not d.eof:
            raise EOFError("unexpected end of file")
    return read


def _opened(size):
    def read(data, out):
        with quibra.open(io.BytesIO(data), threads=2) as f:
            while piece := f.read(size):
                out.append(piece)
    return read


READERS = {"decompressor, all at once": _decompressor(-1, 1 << 30),
           "decompressor, max_length=1": _decompressor(1, 1 << 30),
           "decompressor, 7-byte pieces": _decompressor(100, 7),
           "open().read()": _opened(-1),
           "open().read(1)": _opened(1)}


@pytest.mark.parametrize("damage,text_blocks,error", [
    (lambda b: b[:-32] + bytes([b[-32] ^ 1]) + b[-31:], 3, "damaged block header"),
    (lambda b: b[:-1] + bytes([b[-1] ^ 1]), 3, "damaged file (checksum mismatch)"),
    (lambda b: b[:-20], 3, "unexpected end of file"),
    (lambda b: b[:-40] + bytes([b[-40] ^ 1]) + b[-39:], 2, "damaged block 3 (checksum mismatch)"),
], ids=["end marker", "trailer", "cut in the trailer", "last stream"])
def test_every_reader_hands_out_the_same_text_before_a_failure(damage, text_blocks, error):
    text = english(30)
    packed = run("-c", stdin=text, block_size=600).stdout
    assert len(block_sizes(packed)) == 3
    expected = text[:sum(block_sizes(packed)[:text_blocks])]
    damaged = damage(packed)
    results = {name: _caught(read, damaged) for name, read in READERS.items()}
    command = run("-d", "-c", stdin=damaged)
    results["command"] = (command.stdout, command.stderr.decode().strip().removeprefix("quibra: (stdin): "))
    assert results == {name: (b"" if name == "open().read()" else expected, error) for name in results}


def _varint(value):
    out = bytearray()
    while True:
        out.append(value & 0x7F | (0x80 if value > 0x7F else 0))
        value >>= 7
        if not value:
            return bytes(out)


# Level 1's header counts (records, then the leading text's length) are read
# as 64 bits; the compressor writes only counts within int32, and one past it
# must be refused, never cut to its low 32 bits and decoded as another count.
@pytest.mark.parametrize("which", [0, 1], ids=["record count", "leading length"])
@pytest.mark.parametrize("excess", [1 << 31, 1 << 32, 1 << 40])
def test_level_1_counts_past_int32_are_refused(which, excess):
    stream = quibra.compress("hello world, hello cat")
    counts, pos = [], 0
    for _ in range(2):
        value, pos = read_varint(stream, pos)
        counts.append(value)
    counts[which] += excess
    forged = _varint(counts[0]) + _varint(counts[1]) + stream[pos:]
    with pytest.raises(ValueError, match="too long"):
        quibra.decompress(forged)
    with pytest.raises(ValueError):
        quibra.decompress_bytes(forged, 1000)


# A decompressor given a cap holds the text asked for plus one block, also
# with threads: here 16 blocks of 8 MiB of text from 110 KB of streams each,
# read with max_length=100. Measured in a fresh process, as peak memory.
MEMORY_PROBE = """
import resource, struct, sys
import quibra
packed, threads = open(sys.argv[1], "rb").read(), int(sys.argv[2])
stream_size = struct.unpack_from("<I", packed, 5 + 4)[0]
forged = packed[:5] + packed[5:5 + 16 + stream_size] * 16
d = quibra.QuibraDecompressor(threads=threads)
d.decompress(b"", 0)  # the engine is loaded before the measure
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
assert len(d.decompress(forged, 100)) == 100
del d  # waits for the blocks its threads are decoding
print((resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) // 1024)
"""


@pytest.mark.parametrize("threads", [1, 2])
def test_decompressor_with_a_cap_holds_one_block_of_a_forged_file(tmp_path, threads):
    import os
    import subprocess
    import sys
    block = 8 << 20
    path = tmp_path / "a.qb"
    path.write_bytes(run("-c", stdin=b"a" * block, block_size=block).stdout)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    grown_mib = int(subprocess.run([sys.executable, "-c", MEMORY_PROBE, str(path), str(threads)], env=env,
                                   capture_output=True, check=True, text=True).stdout.split()[-1])
    # One block's text and its decoder take about 44 MiB; two blocks in
    # flight would pass 80.
    assert grown_mib < 80


# Every kind of stream read from outside, damaged at random (cuts, flipped
# bits, bursts, bytes inserted, deleted or appended) and decoded in worker
# processes: no crash, no hang, and no other text, but for the compact form's
# 8-bit check, which lets about 1 in 256 damaged streams through.
@pytest.mark.parametrize("kind", ["level-1 .qb", "level-2 .qb", "compact", "compact with dictionary",
                                  "compact, 32-bit check", "dictionary"])
def test_damaged_streams_are_refused_in_a_separate_process(kind):
    import damage_trials
    counts = damage_trials.run(kind, trials=80)
    outcomes = {outcome for _, outcome in counts}
    assert not outcomes & {"crash", "hang"}, counts
    wrong = sum(v for (_, outcome), v in counts.items() if outcome == "wrong")
    assert wrong <= (1 if kind in ("compact", "compact with dictionary") else 0), counts
    assert sum(counts.values()) == 80
