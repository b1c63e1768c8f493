"""One-block files (format versions 4 and 5): a level-2 text shorter than a
block, framed by its two sizes and a 32-bit check of the text; every damage
refused, concatenation with files of every version, a stored file that must
keep decoding."""
import io
import struct
from pathlib import Path

import pytest

import quibra
from conftest import read_varint
from test_cli import QUIBRA, english, run, xxh32

pytestmark = pytest.mark.skipif(
    not QUIBRA.is_file(), reason=f"the quibra command is not built ({QUIBRA} missing)")

DATA = Path(__file__).resolve().parent.parent / "data"
TEXT = english(30, seed=11)


def packed(text, **options):
    out = io.BytesIO()
    with quibra.open(out, "wb", **options) as f:
        f.write(text)
    return out.getvalue()


def parts(data):
    """Text size, the stream (kind byte first) and the text check of a one-block file."""
    assert data[4] in (4, 5)
    at = 9 if data[4] == 5 else 5
    size, at = read_varint(data, at)
    if size == 0:
        return 0, b"", data[at:]
    stream_size, at = read_varint(data, at)
    assert len(data) == at + stream_size + 4
    return size, data[at:at + stream_size], data[at + stream_size:]


@pytest.mark.parametrize("text,kinds", [
    (b"", ()),
    (b"a", (0,)),  # a stream of one byte would be larger: stored
    (TEXT, (3, 4)),
    (english(400, seed=12), (4,)),  # beyond the short model's 4 KiB: the primed long model
    ("caf\u00e9 \u2014 na\u00efve\r\n".encode() * 50, (3, 4)),
    (english(1700, seed=14), (2,)),  # beyond 64 KiB: the long model from nothing
], ids=["empty", "one byte", "text", "longer text", "crlf and high bytes", "beyond the primer's limit"])
def test_round_trip_and_framing(text, kinds):
    data = packed(text)
    assert data == run(stdin=text).stdout  # the command writes the same file
    size, stream, check = parts(data)
    assert size == len(text) and check == struct.pack("<I", xxh32(text))
    if text:
        assert stream[0] in kinds
        # File header, sizes, kind byte and check: at most 16 bytes.
        assert len(data) - (len(stream) - 1) <= 16
    assert run("-d", stdin=data).stdout == text
    assert quibra.QuibraDecompressor().decompress(data) == text
    assert quibra.open(io.BytesIO(data)).read() == text


def test_a_text_of_a_block_or_more_keeps_the_block_form():
    text = english(60, seed=13)
    for block_size, version in ((len(text) + 1, 4), (len(text), 2), (len(text) // 3, 2)):
        data = run(stdin=text, block_size=block_size).stdout
        assert data[4] == version, block_size
        assert run("-d", stdin=data).stdout == text


def test_small_texts_use_the_built_in_prior():
    # The short model's built-in prior makes the first bytes of a small text cheap.
    text = b"Please find attached the minutes of yesterday's meeting.\n"
    size, stream, _ = parts(packed(text))
    assert stream[0] == 3
    assert len(stream) < 0.6 * len(text)


def flipped(data, position, bit=1):
    return data[:position] + bytes([data[position] ^ bit]) + data[position + 1:]


def set_varints(data, size, stream_size=None, stream=None):
    """The file with its sizes written as given (stream_size None: as the stream's length)."""
    _, old_stream, check = parts(data)
    stream = old_stream if stream is None else stream
    out = bytearray(data[:5])
    for value in (size, len(stream) if stream_size is None else stream_size):
        while value >= 0x80:
            out.append(value & 0x7F | 0x80)
            value >>= 7
        out.append(value)
    return bytes(out) + stream + check


GOOD = packed(TEXT)  # the long model after the built-in primer (kind 4)
SHORT = packed(b"Please find attached the minutes of yesterday's meeting.\n")  # the short model (kind 3)
STORED = packed(b"a")
EMPTY = packed(b"")


@pytest.mark.parametrize("data,message", [
    (GOOD[:-1], "unexpected end of file"),
    (GOOD[:6], "unexpected end of file"),
    (EMPTY[:-1], "unexpected end of file"),
    (flipped(GOOD, len(GOOD) - 1), "damaged block 1 (checksum mismatch)"),
    (flipped(EMPTY, len(EMPTY) - 1), "damaged file (checksum mismatch)"),
    (set_varints(GOOD, len(TEXT) + 1), "damaged block 1 (wrong length)"),
    (set_varints(GOOD, len(TEXT), len(TEXT) + 2, b"\x00" * (len(TEXT) + 2)), "invalid block header"),
    (set_varints(STORED, 2, stream=b"\x00a"), "invalid block header"),  # a stored text of another size
    (set_varints(GOOD, (32 << 20) + 1), "invalid block header"),
    (GOOD[:5] + b"\x80\x00" + GOOD[6:], "invalid block header"),  # a needless zero byte in a varint
    (set_varints(GOOD, len(TEXT), stream=b"\x07" + parts(GOOD)[1][1:]), "damaged block 1 (unknown level 7)"),
    (GOOD + b"junk", "unexpected data after the end of the compressed data"),
    (GOOD[:4] + b"\x07" + GOOD[5:], "unsupported format version 7"),
], ids=["check cut", "sizes cut", "empty, check cut", "check", "empty file's check", "text size",
        "stream larger than stored", "stored size", "size beyond the limit", "over-long varint", "kind",
        "trailing data", "next version"])
def test_damage_is_refused_with_its_message(data, message):
    result = run("-t", stdin=data)
    assert result.returncode == 1
    assert message.encode() in result.stderr, result.stderr
    with pytest.raises((ValueError, EOFError), match=message.replace("(", r"\(").replace(")", r"\)")):
        quibra.open(io.BytesIO(data)).read()


def test_every_byte_damaged_or_cut_is_refused():
    assert parts(GOOD)[1][0] == 4 and parts(SHORT)[1][0] == 3
    for data in (GOOD, SHORT, STORED, EMPTY):
        for position in range(4, len(data)):
            for bit in (1, 0x80):
                with pytest.raises((ValueError, EOFError)):
                    quibra.open(io.BytesIO(flipped(data, position, bit))).read()
        for end in range(len(data)):
            decompressor = quibra.QuibraDecompressor()
            decompressor.decompress(data[:end])
            assert not decompressor.eof


@pytest.mark.parametrize("text,kind", [
    (b"Please find attached the minutes of yesterday's meeting.\n", 3),
    (english(120, seed=15), 4),
])
def test_kinds_of_one_block_files_are_refused_in_other_versions(text, kind):
    # Kinds 3 and 4 are known to one-block files only: a version-2 block naming one is damage.
    _, stream, _ = parts(packed(text))
    assert stream[0] == kind
    two = run(stdin=text, block_size=len(text)).stdout
    header = struct.pack("<III", len(text), len(stream), xxh32(stream))
    forged = two[:5] + header + struct.pack("<I", xxh32(header)) + stream + two[-32:]
    result = run("-t", stdin=forged)
    assert result.returncode == 1 and f"damaged block 1 (unknown level {kind})".encode() in result.stderr


def test_files_of_every_version_concatenate():
    dictionary = quibra.train_dictionary([english(3, seed=k) for k in range(40)], size=8000)
    texts = [english(20, seed=20 + k) for k in range(5)]
    files = [packed(texts[0], level=1), packed(texts[1]), packed(texts[2], dictionary=dictionary),
             run(stdin=texts[3], block_size=300).stdout, packed(b""), packed(texts[4])]
    assert [f[4] for f in files] == [1, 4, 5, 2, 4, 4]
    joined = b"".join(files)
    whole = b"".join(texts)
    assert quibra.open(io.BytesIO(joined), dictionary=dictionary).read() == whole
    assert quibra.QuibraDecompressor(dictionary=dictionary).decompress(files[2]) == texts[2]
    with quibra.open(io.BytesIO(joined), dictionary=dictionary) as f:
        f.seek(len(texts[0]) + len(texts[1]) + 7)
        assert f.read(50) == whole[len(texts[0]) + len(texts[1]) + 7:][:50]
    blocks = quibra.list_blocks(io.BytesIO(joined))
    assert [b.level for b in blocks if b.member in (1, 2, 5)] == [2, 2, 2]


@pytest.mark.parametrize("name,text_name,kind", [
    ("one-block-4", "one-block-4", 3),  # the short model
    ("one-block-4-primed-model5", "one-block-4-primed", 4),  # the long model after the built-in primer
])
def test_a_stored_file_of_version_4_still_decodes(name, text_name, kind):
    data = (DATA / f"{name}.qb").read_bytes()
    assert data[4] == 4 and parts(data)[1][0] == kind
    text = (DATA / f"{text_name}.txt").read_bytes()
    assert run("-d", stdin=data).stdout == text
    assert quibra.open(io.BytesIO(data)).read() == text


@pytest.mark.parametrize("name,model,version", [
    ("one-block-4-primed", 3, "0.4.0"),  # long model 3, written by quibra 0.4.0
    ("one-block-4-primed-model4", 4, "0.5.0"),
])
def test_a_primed_block_of_an_earlier_long_model_is_refused_by_name(name, model, version):
    # The primed block names its model by its stream's model byte.
    data = (DATA / f"{name}.qb").read_bytes()
    assert data[4] == 4 and parts(data)[1][:3] == bytes([4, 0, model])
    message = f"damaged block 1 (made by an earlier level 2 model (quibra {version}); read it with that version)"
    result = run("-d", stdin=data)
    assert result.returncode == 1 and message.encode() in result.stderr, result.stderr
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")):
        quibra.open(io.BytesIO(data)).read()


def test_list_shows_the_version():
    lines = run("-l", stdin=GOOD).stdout.decode().splitlines()
    assert lines[0].split()[4] == "version" and lines[1].split()[4] == "4"
    joined = GOOD + run("-1", stdin=TEXT).stdout
    assert run("-l", stdin=joined).stdout.decode().splitlines()[1].split()[4] == "1,4"


def test_a_dictionary_is_loaded_once_for_many_files():
    """The second file made or read with a dictionary reuses the first's loaded
    state and gives the bytes the first state gave."""
    from quibra import _args  # the package's cache of loaded dictionaries
    dictionary = quibra.train_dictionary([english(3, seed=100 + k) for k in range(40)], size=8000)
    _args._loaded.cache_clear()
    first = packed(TEXT, dictionary=dictionary)
    assert _args._loaded.cache_info().misses == 1
    others = [packed(english(5, seed=k), dictionary=dictionary) for k in range(3)]
    assert packed(TEXT, dictionary=dictionary) == first
    for data in [first, *others]:
        quibra.open(io.BytesIO(data), dictionary=dictionary).read()
    assert _args._loaded.cache_info().misses == 1
    assert first[4] == 5 and parts(first)[1][0] == 3
