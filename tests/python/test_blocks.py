"""Listing a .qb file's members and blocks from its headers: quibra.list_members
and quibra.list_blocks."""
import io
import struct

import pytest

import quibra
from test_cli import english

TEXTS = [english(60, seed=3), b"", english(40, seed=4), english(30, seed=5)]


@pytest.fixture(scope="module")
def dictionary():
    return quibra.train_dictionary([english(3, seed=k) for k in range(40)], size=8000)


def packed(text, level, dictionary=None):
    compressor = quibra.QuibraCompressor(level, threads=2, dictionary=dictionary)
    return compressor.compress(text) + compressor.flush()


@pytest.fixture
def concatenated(monkeypatch, dictionary):
    """Four .qb files one after another, each of another form, in blocks of 700 bytes."""
    monkeypatch.setenv("QUIBRA_TEST_BLOCK_SIZE", "700")
    forms = [(1, None), (2, None), (2, dictionary), (1, None)]
    return b"".join(packed(t, level, d) for t, (level, d) in zip(TEXTS, forms))


def test_listing_locates_every_block(tmp_path, concatenated, dictionary):
    path = tmp_path / "four.qb"
    path.write_bytes(concatenated)
    members = quibra.list_members(path)
    blocks = quibra.list_blocks(str(path))
    with open(path, "rb") as f:
        assert quibra.list_blocks(f) == blocks and quibra.list_members(f) == members
    dictionary_id = struct.unpack("<I", dictionary[4:8])[0]
    assert [(m.format_version, m.dictionary_id) for m in members] == \
        [(1, None), (4, None), (3, dictionary_id), (1, None)]
    assert [m.original_size for m in members] == [len(t) for t in TEXTS]
    assert [m.block_count for m in members] == [len(t) // 700 + (len(t) % 700 > 0) for t in TEXTS]
    whole = b"".join(TEXTS)
    reader = quibra.open(path, dictionary=dictionary)
    offset = original = 0
    for m in members:
        assert (m.offset, m.original_offset) == (offset, original)
        mine = blocks[m.first_block:m.first_block + m.block_count]
        assert [(b.member, b.block) for b in mine] == [(m.member, k) for k in range(m.block_count)]
        offset += 9 if m.format_version == 3 else 5
        for b in mine:
            assert (b.offset, b.original_offset) == (offset, original)
            # The block header there states the sizes listed; the level byte follows it.
            assert struct.unpack("<II", concatenated[b.offset:b.offset + 8]) == (b.original_size, b.stored_size)
            assert b.level == (1 if m.format_version == 1 else concatenated[b.offset + 16])
            assert b.dictionary_id == m.dictionary_id
            reader.seek(b.original_offset)
            assert reader.read(b.original_size) == whole[original:original + b.original_size]
            offset += 16 + b.stored_size
            original += b.original_size
        offset += 32  # end marker and trailer
        assert offset == m.offset + m.stored_size
    assert offset == len(concatenated)
    assert [b.level for b in blocks if b.member == 2] == [2] * members[2].block_count


@pytest.mark.parametrize("damage, error, message", [
    (lambda d: d[:-5], EOFError, "unexpected end of file"),
    (lambda d: d[:5] + bytes([d[5] ^ 1]) + d[6:], ValueError, "damaged block header"),
    (lambda d: d[:-16] + struct.pack("<Q", 1) + d[-8:], ValueError, r"damaged file \(size mismatch\)"),
    (lambda d: d + b"junk", ValueError, "unexpected data after the end of the compressed data"),
    (lambda d: b"plain text", ValueError, "not in quibra format"),
])
def test_a_damaged_header_is_an_error(damage, error, message, concatenated):
    with pytest.raises(error, match=message):
        quibra.list_blocks(io.BytesIO(damage(concatenated)))


def test_listing_reads_headers_only(monkeypatch):
    monkeypatch.setenv("QUIBRA_TEST_BLOCK_SIZE", "60000")
    data = packed(english(3000, seed=9), 1)

    class Counting(io.BytesIO):
        read_bytes = 0

        def read(self, size=-1):
            piece = super().read(size)
            Counting.read_bytes += len(piece)
            return piece

    assert len(quibra.list_blocks(Counting(data))) >= 3
    assert Counting.read_bytes < len(data) / 2


def test_listing_wants_a_file():
    with pytest.raises(TypeError, match="not int"):
        quibra.list_members(3)
