"""Levels in .qb files: which options pick which level, version-2 files with a
level byte per block, and the package writing the same files as the command."""
import io
import random
import struct
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

import quibra
from test_cli import QUIBRA, block, english, run, split_blocks

pytestmark = pytest.mark.skipif(
    not QUIBRA.is_file(), reason=f"the quibra command is not built ({QUIBRA} missing)")

TEXT = english(120)


def version(packed):
    return packed[4]


# A level-1 file keeps format version 1; a level-2 text under a block is a
# one-block file (version 4).
VERSION_OF_LEVEL = {"1": 1, "2": 4}


def listed_level(packed):
    heading, line = run("-l", stdin=packed).stdout.decode().splitlines()
    assert heading.split()[3] == "level"
    return line.split()[3]


@pytest.mark.parametrize("args,level", [
    ([], "2"), (["-1"], "1"), (["-5"], "1"), (["--level", "1"], "1"), (["--level=1"], "1"),
    (["-6"], "2"), (["-9"], "2"), (["--level", "2"], "2"), (["-9", "-1"], "1"), (["-1", "--level=2"], "2"),
])
def test_options_pick_the_level(args, level):
    packed = run(*args, stdin=TEXT).stdout
    assert version(packed) == VERSION_OF_LEVEL[level]
    assert listed_level(packed) == level
    assert run("-d", stdin=packed).stdout == TEXT
    assert packed == run("--level", level, stdin=TEXT).stdout


def test_one_default_level_for_the_command_and_the_package():
    """Level 2 wherever none is given, but for the one-shot quibra.compress,
    whose stream is level 1 for ever."""
    command = run(stdin=TEXT).stdout
    assert version(command) == 4
    out = io.BytesIO()
    with quibra.open(out, "wb", threads=1) as f:
        f.write(TEXT)
    assert out.getvalue() == command
    compressor = quibra.QuibraCompressor(threads=1)
    assert compressor.compress(TEXT) + compressor.flush() == command
    assert quibra.Codec().level == quibra.Codec(level=None).level == 2
    assert quibra.Codec().compress(TEXT) == quibra.Codec(level=2).compress(TEXT)
    assert quibra.Codec(level=1).compress(TEXT) == quibra.compress(TEXT)


@pytest.mark.parametrize("value", ["0", "3", "x", "", "22"])
def test_other_levels_are_usage_errors(value):
    result = run("--level", value, stdin=TEXT)
    assert result.returncode == 1
    assert result.stderr.decode().strip() == f"quibra: --level {value}: the levels are 1 and 2"
    assert result.stdout == b""


@pytest.mark.parametrize("threads", ["1", "2"])
def test_level_2_file_is_the_same_for_any_thread_count(threads):
    expected = run("--level", "2", stdin=TEXT, block_size=1000).stdout
    assert len(split_blocks(expected)[1]) > 3
    assert run("--level", "2", "-T", threads, stdin=TEXT, block_size=1000).stdout == expected
    assert run("-d", "-T", threads, stdin=expected).stdout == TEXT


def mixed_file(texts_and_levels):
    """A version-2 file whose blocks are coded at the given levels, made from the
    streams of files of one full block the command wrote."""
    blocks = []
    for text, level in texts_and_levels:
        _, [(_, stream)], _ = split_blocks(run("--level", str(level), stdin=text, block_size=len(text)).stdout)
        if level == 1:
            stream = b"\x01" + stream
        blocks.append(block(len(text), stream))
    joined = b"".join(text for text, _ in texts_and_levels)
    level_2 = run("--level", "2", stdin=joined, block_size=len(joined)).stdout
    _, _, tail = split_blocks(level_2)  # end marker and trailer of the joined text
    return level_2[:5] + b"".join(blocks) + tail


def test_a_version_2_file_may_mix_levels():
    parts = [(english(10, seed=2), 1), (english(10, seed=3), 2), (english(10, seed=4), 1)]
    packed = mixed_file(parts)
    assert run("-d", stdin=packed).stdout == b"".join(text for text, _ in parts)
    assert listed_level(packed) == "1,2"


@pytest.mark.parametrize("stream_of,message", [
    (lambda stream: b"\x07" + stream[1:], "damaged block 1 (unknown level 7)"),
    (lambda stream: b"\x00" + stream[1:], "damaged block 1 (unknown level 0)"),
    # A level-2 stream stating another length than its block's header (the
    # length follows the level byte and the stream's two-byte model header).
    (lambda stream: stream[:3] + bytes([stream[3] ^ 1]) + stream[4:], "damaged block 1 (wrong length)"),
], ids=["level 7", "level 0", "stated length"])
def test_level_byte_and_stated_length_are_checked(stream_of, message):
    head, [(header, stream)], tail = split_blocks(run("--level", "2", stdin=TEXT, block_size=len(TEXT)).stdout)
    original_size = struct.unpack_from("<I", header)[0]
    damaged = head + block(original_size, stream_of(stream)) + tail
    result = run("-t", stdin=damaged)
    assert result.returncode == 1
    assert message.encode() in result.stderr


@pytest.mark.parametrize("block_size", [None, 3000])
def test_package_writes_the_commands_level_2_files(tmp_path, monkeypatch, block_size):
    if block_size is not None:
        monkeypatch.setenv("QUIBRA_TEST_BLOCK_SIZE", str(block_size))
    expected = run("--level", "2", stdin=TEXT, block_size=block_size).stdout
    compressor = quibra.QuibraCompressor(level=2, threads=2)
    written = b"".join(compressor.compress(TEXT[i:i + 777]) for i in range(0, len(TEXT), 777))
    assert written + compressor.flush() == expected
    path = tmp_path / "f.qb"
    with quibra.open(path, "wb", level=2) as f:
        f.write(TEXT)
    assert path.read_bytes() == expected
    with quibra.open(path, "rb") as f:
        assert f.read() == TEXT
    assert quibra.QuibraDecompressor().decompress(expected) == TEXT


# Long-range references are asked for, never the default: a level-2 file of
# several blocks stays version 2, seekable block by block, unless --long or
# long_range=True; the command and the package then write the same file.
def test_long_range_files_are_asked_for(tmp_path, monkeypatch):
    monkeypatch.setenv("QUIBRA_TEST_BLOCK_SIZE", "1000")
    text = TEXT * 3
    plain = run("--level", "2", stdin=text, block_size=1000).stdout
    long = run("--long", stdin=text, block_size=1000).stdout
    assert (version(plain), version(long)) == (2, 6)
    assert len(long) < len(plain)
    compressor = quibra.QuibraCompressor(long_range=True)
    assert compressor.compress(text) + compressor.flush() == long
    path = tmp_path / "f.qb"
    with quibra.open(path, "wb", long_range=True) as f:
        f.write(text)
    assert path.read_bytes() == long
    with quibra.open(path) as f:
        f.seek(len(text) - 100)
        assert f.read() == text[-100:]
    assert quibra.QuibraDecompressor().decompress(long) == text
    assert run("-d", "-c", stdin=long).stdout == text


@pytest.mark.parametrize("args,message", [
    (["--long", "-1"], "--long needs level 2"),
    (["--long", "-D", "some.dict"], "--long and -D cannot be used together"),
    (["--long", "-d"], "--long and -d cannot be used together"),
])
def test_long_needs_level_2_without_a_dictionary(args, message):
    result = run(*args, stdin=b"")
    assert result.returncode == 1
    assert message in result.stderr.decode()


def test_long_range_needs_level_2_without_a_dictionary_in_the_package():
    dictionary = quibra.train_dictionary([b"The cat sat on the mat.", b"Meet me at six."], size=1000)
    for kwargs in (dict(level=1), dict(dictionary=dictionary)):
        with pytest.raises(ValueError, match="long_range needs level 2 and no dictionary"):
            quibra.QuibraCompressor(long_range=True, **kwargs)


@pytest.mark.parametrize("level", [1, 2])
def test_package_reads_blocks_on_threads_into_the_same_text(tmp_path, level):
    # Two files one after another, each of many blocks, so that blocks of both
    # files are in flight at once.
    packed = run("--level", str(level), stdin=TEXT, block_size=700).stdout
    assert len(split_blocks(packed)[1]) >= 6
    path = tmp_path / "f.qb"
    path.write_bytes(packed + packed)
    texts = {}
    for threads in (1, 2):
        with quibra.open(path, "rb", threads=threads) as f:
            pieces = [f.read(999)]
            pieces.append(f.read())
        decompressor = quibra.QuibraDecompressor(threads=threads)
        decompressed = b"".join(decompressor.decompress(packed[i:i + 500]) for i in range(0, len(packed), 500))
        texts[threads] = (b"".join(pieces), decompressed, decompressor.eof)
    assert texts[2] == texts[1] == (TEXT + TEXT, TEXT, True)


@pytest.mark.parametrize("level", [0, 3, -1])
def test_writers_refuse_levels_they_cannot_code(tmp_path, level):
    with pytest.raises(ValueError, match=f"level must be 1, 2 or None, not {level}"):
        quibra.QuibraCompressor(level=level)
    with pytest.raises(ValueError, match=f"level must be 1 or 2, not {level}"):
        quibra._quibra.Writer(1, level, None)


@pytest.mark.parametrize("level", [1, 2])
def test_one_file_written_from_several_threads(tmp_path, monkeypatch, level):
    # Small blocks and small writes: many blocks finish while other threads
    # write, so a block written to the file outside the compressor's turn
    # lands out of order (the command then finds a checksum mismatch). The
    # underlying file lets other threads run in each write, as one on a
    # network file system would.
    monkeypatch.setenv("QUIBRA_TEST_BLOCK_SIZE", "64")
    path = tmp_path / "f.qb"

    class SlowFile(io.FileIO):
        def write(self, data):
            time.sleep(0.0005)
            return super().write(data)

    lines = {n: [f"thread {n} line {i} of the cat on the mat\n".encode() for i in range(150)] for n in range(4)}
    with SlowFile(path, "wb") as raw, quibra.open(raw, "wb", level=level, threads=2) as f:
        def write_lines(n):
            for line in lines[n]:
                f.write(line)
        with ThreadPoolExecutor(4) as pool:
            list(pool.map(write_lines, lines))
    checked = run("-t", path)
    assert checked.returncode == 0, checked.stderr
    text = run("-d", "-c", path).stdout
    assert sorted(text.splitlines(keepends=True)) == sorted(sum(lines.values(), []))


STORED = 1 << 31  # the stored flag in a block header's original-size field


def random_bytes(size, seed=5):
    return random.Random(seed).randbytes(size)


# Random bytes grow under both levels, so their blocks are stored: the file is
# the text and its framing (file header, a 16-byte header per block, end
# marker and trailer). Large blocks are recognised before any compressing;
# small ones are compressed, found larger and stored.
@pytest.mark.parametrize("level", [1, 2])
@pytest.mark.parametrize("data,block_size,levels", [
    (random_bytes(3000), 1000, "0"),
    (random_bytes(1_500_000), 1_500_000, "0"),
    (english(40) + random_bytes(2000) + english(40, seed=2), 2000, "0,{level}"),
], ids=["small blocks", "one large block", "text and random"])
def test_blocks_that_would_grow_are_stored(level, data, block_size, levels):
    packed = run("--level", str(level), stdin=data, block_size=block_size).stdout
    head, blocks, tail = split_blocks(packed)
    stored = [header for header, stream in blocks if struct.unpack_from("<I", header)[0] & STORED]
    assert all(struct.unpack_from("<I", header)[0] == STORED | len(stream) for header, stream in blocks
               if header in stored)
    assert len(packed) <= len(data) + len(head) + 16 * len(blocks) + len(tail)
    assert listed_level(packed) == levels.format(level=level)
    assert run("-d", stdin=packed).stdout == data
    assert quibra.QuibraDecompressor().decompress(packed) == data


def test_a_stored_block_must_hold_its_text_exactly():
    head, [(header, stream)], tail = split_blocks(run(stdin=random_bytes(500), block_size=500).stdout)
    assert struct.unpack_from("<I", header)[0] == STORED | 500
    for size in (499, 501):
        result = run("-t", stdin=head + block(STORED | size, stream) + tail)
        assert result.returncode == 1
        assert b"invalid block header" in result.stderr


def test_random_bytes_repeated_are_compressed():
    # Near-uniform bytes, as random ones, but the second half repeats the
    # first: level 1 halves it, so its block must not be taken for random.
    data = random_bytes(700_000) * 2
    packed = run("--level", "1", stdin=data).stdout
    assert listed_level(packed) == "1"
    assert len(packed) < 0.6 * len(data)
