"""Seeking in .qb files: quibra.open finds the block holding an offset from the
block headers and decodes only that block, in either direction, across block
and file boundaries; damage met on the way is an error, never another text."""
import io
import re

import pytest

import quibra
from test_cli import QUIBRA, block_sizes, english, run, split_blocks

pytestmark = pytest.mark.skipif(
    not QUIBRA.is_file(), reason=f"the quibra command is not built ({QUIBRA} missing)")

FIRST, SECOND = english(120, seed=3), english(80, seed=4)


@pytest.fixture(scope="module", params=[1, 2])
def concatenated(request):
    """Two files one after another, of blocks of about 500 bytes."""
    level = str(request.param)
    packed = [run("--level", level, stdin=text, block_size=500).stdout for text in (FIRST, SECOND)]
    assert all(len(split_blocks(p)[1]) >= 5 for p in packed)
    return packed[0] + packed[1]


# (whence, offset) moves, each followed by a read of 700 bytes (longer than a
# block), from where the one before left off.
MOVES = [
    ("forward into a later block", [(0, 1700)]),
    ("back into an earlier block", [(0, 2500), (0, 300)]),
    ("into the second file", [(0, len(FIRST) + 123)]),
    ("back from the second file into the first", [(0, len(FIRST) + 900), (0, len(FIRST) - 10)]),
    ("relative, both ways", [(0, 1000), (1, 1200), (1, -2600)]),
    ("from the end", [(2, -50), (2, -(len(SECOND) + 5))]),
    ("past the end", [(0, len(FIRST) + len(SECOND) + 99)]),
    ("to the end exactly", [(2, 0)]),
    ("before the start", [(0, 2000), (1, -5000)]),
    ("to the start after reading", [(0, 3000), (0, 0)]),
]


@pytest.mark.parametrize("moves", [m for _, m in MOVES], ids=[name for name, _ in MOVES])
@pytest.mark.parametrize("threads", [1, 2])
@pytest.mark.parametrize("source", ["path", "file object"])
def test_seek_then_read_matches_the_text(tmp_path, concatenated, moves, threads, source):
    path = tmp_path / "f.qb"
    path.write_bytes(concatenated)
    reference = io.BytesIO(FIRST + SECOND)
    opened = path if source == "path" else io.BytesIO(b"ahead of the data" + concatenated)
    if source == "file object":
        opened.seek(len(b"ahead of the data"))
    with quibra.open(opened, "rb", threads=threads) as f:
        for whence, offset in moves:
            expected_position = min(max(reference.seek(offset, whence), 0), len(FIRST + SECOND))
            reference.seek(expected_position)
            assert f.seek(offset, whence) == expected_position
            assert f.read(700) == reference.read(700)
            assert f.tell() == reference.tell()


class CountingFile(io.FileIO):
    """A file that counts the bytes read from it."""
    bytes_read = 0

    def readinto(self, b):
        got = super().readinto(b)
        self.bytes_read += got or 0
        return got


@pytest.mark.parametrize("level", ["1", "2"])
def test_a_seek_reads_headers_and_the_blocks_it_needs(tmp_path, level):
    text = english(25000)
    packed = run("--level", level, stdin=text, block_size=150_000).stdout
    blocks = split_blocks(packed)[1]
    assert len(blocks) >= 6
    path = tmp_path / "f.qb"
    path.write_bytes(packed)
    with CountingFile(path) as raw, quibra.open(io.BufferedReader(raw, 4096), "rb", threads=1) as f:
        f.seek(len(text) - 5000)
        assert f.read(100) == text[-5000:-4900]
        if level == "2":
            # Level-2 blocks may repeat text of any block before them: the
            # file is read from its first block.
            assert raw.bytes_read >= len(packed) - 4096
            return
        # A 4 KiB read per header, the last block, and the block read ahead
        # of it (none here: it is the last); decoding from the start would
        # read the whole file.
        assert raw.bytes_read < 4096 * (len(blocks) + 2) + len(blocks[-1][1])
        assert raw.bytes_read < len(packed) / 2


def damaged_at(packed, offset):
    return packed[:offset] + bytes([packed[offset] ^ 1]) + packed[offset + 1:]


def header_offsets(packed):
    head, blocks, _ = split_blocks(packed)
    offsets, at = [], len(head)
    for header, stream in blocks:
        offsets.append(at)
        at += len(header) + len(stream)
    return offsets, at  # block headers, end marker


# Damage met by a seek: blocks before it still read; a seek that passes a
# damaged header, or a read of a damaged block, raises the reader's error and
# returns no text. A second, intact file follows the damaged one.
@pytest.mark.parametrize("where,target,error", [
    ("third block header", "second file", "damaged block header"),
    ("trailer size", "second file", "damaged file (size mismatch)"),
    ("third block stream", "third block", "damaged block 3 (checksum mismatch)"),
])
def test_damage_met_while_seeking_is_an_error(tmp_path, where, target, error):
    text = english(120, seed=3)
    packed = run(stdin=text, block_size=500).stdout
    offsets, end_marker = header_offsets(packed)
    damaged = {"third block header": damaged_at(packed, offsets[2] + 1),
               "third block stream": damaged_at(packed, offsets[2] + 20),
               "trailer size": damaged_at(packed, end_marker + 16)}[where]
    path = tmp_path / "f.qb"
    path.write_bytes(damaged + packed)
    sizes = block_sizes(packed)
    offset = {"second file": len(text) + 50, "third block": sum(sizes[:2]) + 10}[target]
    with quibra.open(path) as f:
        f.seek(10)
        assert f.read(100) == text[10:110]
        with pytest.raises(ValueError, match=re.escape(error)):
            f.seek(offset)
            f.read(100)
    if target == "second file":
        with quibra.open(path) as f:
            with pytest.raises(ValueError, match=re.escape(error)):
                f.seek(-10, io.SEEK_END)


def test_a_file_object_that_cannot_seek_reads_forward_only():
    packed = run(stdin=FIRST, block_size=500).stdout

    class Stream(io.RawIOBase):
        def __init__(self):
            self.data = io.BytesIO(packed)

        def readable(self):
            return True

        def readinto(self, b):
            return self.data.readinto(b)

    with quibra.open(Stream()) as f:
        assert not f.seekable()
        assert f.read(10) == FIRST[:10]
        with pytest.raises(io.UnsupportedOperation):
            f.seek(0)
