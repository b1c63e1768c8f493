"""The Python package beyond the one-shot functions: .qb files shared with the
command, the incremental objects with exact caps, the capped one-shot decoder,
argument types and errors."""
import io
import os
import random
import stat
import subprocess
import sys

import pytest

import quibra
from conftest import BUILD, ROOT
from test_cli import QUIBRA, binary, english, run

needs_command = pytest.mark.skipif(not QUIBRA.is_file(), reason=f"{QUIBRA} is not built")

GIGABYTE_STREAM = (ROOT / "tests" / "data" / "gigabyte.qbs").read_bytes()  # 2^30 bytes of text


@pytest.fixture
def block_size(monkeypatch):
    """Sets the writers' block size, for the package as for the command."""
    def set_size(size):
        if size is None:
            monkeypatch.delenv("QUIBRA_TEST_BLOCK_SIZE", raising=False)
        else:
            monkeypatch.setenv("QUIBRA_TEST_BLOCK_SIZE", str(size))
    return set_size


def pieces(data, seed):
    """`data` cut at random places, some pieces empty."""
    rng = random.Random(seed)
    cuts = sorted(rng.randrange(len(data) + 1) for _ in range(rng.randrange(6)))
    return [data[a:b] for a, b in zip([0] + cuts, cuts + [len(data)])]


def write_with_package(data, seed=0, threads=1):
    compressor = quibra.QuibraCompressor(threads=threads)
    return b"".join(compressor.compress(p) for p in pieces(data, seed)) + compressor.flush()


# (data, block size): the command's cases and a few more.
FILE_CASES = {
    "empty": (b"", None),
    "one byte": (b"a", None),
    "text": (english(40), None),
    "text, many blocks": (english(200), 256),
    "no line feed, many blocks": (b"word " * 400, 100),
    "cut exactly at the block size": (b"abc\n" * 64, 128),
    "non-UTF-8 bytes": ("caf\u00e9\r\n".encode("latin-1") * 50 + binary(2000), 300),
    "block size 1": (b"Hi there.\n", 1),
}


@needs_command
@pytest.mark.parametrize("data,size", FILE_CASES.values(), ids=FILE_CASES.keys())
def test_files_are_those_of_the_command_both_ways(tmp_path, block_size, data, size):
    block_size(size)
    from_command = run("-c", stdin=data, block_size=size).stdout
    for seed, threads in ((0, 1), (1, 3), (2, 2)):
        assert write_with_package(data, seed, threads) == from_command
    path = tmp_path / "t.qb"
    with quibra.open(path, "wb", threads=2) as f:
        for piece in pieces(data, 5):
            f.write(piece)
    assert path.read_bytes() == from_command
    assert run("-d", "-c", path).stdout == data
    (tmp_path / "c.qb").write_bytes(from_command)
    with quibra.open(tmp_path / "c.qb") as f:
        assert f.read() == data


def test_concatenated_files_read_as_one(tmp_path):
    a, b = english(30, seed=3), binary(500)
    path = tmp_path / "ab.qb"
    with quibra.open(path, "wb") as f:
        f.write(a)
    with quibra.open(path, "ab") as f:
        f.write(b)
    with quibra.open(path, "ab"):
        pass  # an empty file between
    path.write_bytes(path.read_bytes() + write_with_package(a))
    with quibra.open(path) as f:
        assert f.read() == a + b + a
    if QUIBRA.is_file():
        assert run("-d", "-c", path).stdout == a + b + a


MODES = {
    # mode: (file existed, kind of object, what reading back gives, or the error)
    "r": (True, quibra.QuibraFile, b"old", None),
    "rb": (True, quibra.QuibraFile, b"old", None),
    "rt": (True, io.TextIOWrapper, b"old", None),
    "w": (True, quibra.QuibraFile, b"new", None),
    "wb": (False, quibra.QuibraFile, b"new", None),
    "wt": (True, io.TextIOWrapper, b"new", None),
    "x": (False, quibra.QuibraFile, b"new", None),
    "xb": (True, None, None, FileExistsError),
    "xt": (False, io.TextIOWrapper, b"new", None),
    "a": (True, quibra.QuibraFile, b"oldnew", None),
    "ab": (False, quibra.QuibraFile, b"new", None),
    "at": (True, io.TextIOWrapper, b"oldnew", None),
}


@pytest.mark.parametrize("mode,existed,kind,after,error",
                         [(m, *v) for m, v in MODES.items()], ids=MODES.keys())
def test_modes(tmp_path, mode, existed, kind, after, error):
    path = tmp_path / "f.qb"
    if existed:
        path.write_bytes(write_with_package(b"old"))
    if error:
        with pytest.raises(error):
            quibra.open(path, mode)
        return
    with quibra.open(path, mode) as f:
        assert isinstance(f, kind)
        if "r" in mode:
            assert f.read() == (after.decode() if "t" in mode else after)
        else:
            f.write(after[-3:].decode() if "t" in mode else after[-3:])
    with quibra.open(path) as f:
        assert f.read() == after


@pytest.mark.parametrize("mode,kwargs,error", [
    ("rw", {}, ValueError),
    ("rbt", {}, ValueError),
    ("wx", {}, ValueError),
    ("r+", {}, ValueError),
    ("rb", {"encoding": "utf-8"}, ValueError),
    ("wb", {"newline": "\n"}, ValueError),
    (1, {}, TypeError),
    ("wb", {"level": 3}, ValueError),
    ("wb", {"level": "1"}, TypeError),
    ("wb", {"threads": 0}, ValueError),
    ("wb", {"threads": 1.5}, TypeError),
])
def test_bad_open_arguments(tmp_path, mode, kwargs, error):
    with pytest.raises(error):
        quibra.open(tmp_path / "f.qb", mode, **kwargs)
    assert not (tmp_path / "f.qb").exists()


def test_text_mode_encoding_and_newlines(tmp_path):
    path = tmp_path / "t.qb"
    with quibra.open(path, "wt", encoding="latin-1", newline="\r\n") as f:
        f.write("caf\u00e9\nna\u00efve\n")
    with quibra.open(path, "rb") as f:
        assert f.read() == "caf\u00e9\r\nna\u00efve\r\n".encode("latin-1")
    with quibra.open(path, "rt", encoding="latin-1") as f:
        assert f.readlines() == ["caf\u00e9\n", "na\u00efve\n"]
    with quibra.open(path, "rt", errors="replace") as f:  # UTF-8 by default
        assert f.read().startswith("caf\ufffd")


def test_reading_matches_an_uncompressed_file(tmp_path, block_size):
    """Random reads, seeks and tells on a file of many blocks and two files
    behave as on io.BytesIO holding the text."""
    block_size(700)
    data = english(60) + binary(3000) + b"last line\nno newline"
    path = tmp_path / "r.qb"
    path.write_bytes(write_with_package(data[:5000]) + write_with_package(data[5000:]))
    rng = random.Random(4)
    with quibra.open(path) as f:
        reference = io.BytesIO(data)
        for _ in range(400):
            op = rng.choice(["read", "read1", "readinto", "readline", "peek", "seek", "tell"])
            n = rng.choice([-1, 0, 1, 7, 100, 2000])
            if op == "read":
                assert f.read(n) == reference.read(n)
            elif op == "read1":
                got = f.read1(n)
                assert got == reference.read(len(got))
                assert got or n == 0 or reference.tell() == len(data)
            elif op == "readinto":
                buffer = bytearray(max(n, 0))
                count = f.readinto(buffer)
                assert buffer[:count] == reference.read(count)
                assert count or not buffer or reference.tell() == len(data)
            elif op == "readline":
                assert f.readline(n) == reference.readline(n)
            elif op == "peek":
                ahead = f.peek(max(n, 0))
                assert data[reference.tell():].startswith(ahead)
                assert ahead or reference.tell() == len(data)
            elif op == "seek":
                offset, whence = rng.choice([(rng.randrange(len(data) + 50), 0),
                                             (rng.randrange(-200, 200), 1), (-rng.randrange(300), 2)])
                if reference.tell() + offset < 0 and whence == 1:
                    continue
                assert f.seek(offset, whence) == min(reference.seek(offset, whence), len(data))
                reference.seek(f.tell())
            assert f.tell() == reference.tell()
    with quibra.open(path) as f:
        assert list(f) == io.BytesIO(data).readlines()


BAD_FILES = {
    # name: (how the good file is changed, error when reading)
    "not quibra": (lambda b: b"just some text\n", ValueError),
    "empty": (lambda b: b"", ValueError),
    "too short for a header": (lambda b: b"\xf5Q", ValueError),
    "other version": (lambda b: b[:4] + b"\x09" + b[5:], ValueError),
    "truncated": (lambda b: b[:len(b) // 2], EOFError),
    "trailer missing": (lambda b: b[:-16], EOFError),
    "extra data": (lambda b: b + b"junk", ValueError),
    "a few extra bytes": (lambda b: b + b"\xf5Q", ValueError),
    "byte flipped in a stream": (lambda b: b[:30] + bytes([b[30] ^ 0x10]) + b[31:], ValueError),
    "block header damaged": (lambda b: b[:6] + bytes([b[6] ^ 1]) + b[7:], ValueError),
    "trailer size damaged": (lambda b: b[:-16] + bytes([b[-16] ^ 1]) + b[-15:], ValueError),
    "trailer checksum damaged": (lambda b: b[:-1] + bytes([b[-1] ^ 1]), ValueError),
}


@pytest.mark.parametrize("change,error", BAD_FILES.values(), ids=BAD_FILES.keys())
def test_bad_files_raise_the_command_message(tmp_path, block_size, change, error):
    block_size(256)
    path = tmp_path / "t.qb"
    path.write_bytes(change(write_with_package(english(100))))
    with pytest.raises(error) as raised:
        with quibra.open(path) as f:
            f.read()
    if QUIBRA.is_file():
        result = run("-t", path)
        assert result.returncode == 1
        assert result.stderr.decode() == f"quibra: {path}: {raised.value}\n"


def test_closed_files(tmp_path):
    path = tmp_path / "c.qb"
    with quibra.open(path, "wb") as f:
        f.write(b"text")
    calls = [lambda f: f.write(b"x"), lambda f: f.read(), lambda f: f.seek(0), lambda f: f.tell(),
             lambda f: f.readline(), lambda f: f.peek(), lambda f: f.fileno()]
    for mode in ("rb", "ab"):
        f = quibra.open(path, mode)
        f.close()
        f.close()  # a second close does nothing
        assert f.closed
        for call in calls:
            with pytest.raises(ValueError, match="I/O operation on closed file"):
                call(f)


def test_wrong_direction(tmp_path):
    path = tmp_path / "d.qb"
    with quibra.open(path, "wb") as f:
        with pytest.raises(io.UnsupportedOperation):
            f.read()
        with pytest.raises(io.UnsupportedOperation):
            f.seek(0)
        f.write(b"x")
    with quibra.open(path) as f:
        with pytest.raises(io.UnsupportedOperation):
            f.write(b"x")


@pytest.mark.parametrize("mode", ["wb", "xb", "wt", "ab", "at"])
def test_a_failed_write_leaves_nothing_behind(tmp_path, mode):
    path = tmp_path / "f.qb"
    before = write_with_package(b"kept") if "a" in mode else None
    if before is not None:
        path.write_bytes(before)
    with pytest.raises(ZeroDivisionError):
        with quibra.open(path, mode) as f:
            f.write("some text " * 1000 if "t" in mode else b"some bytes " * 1000)
            1 / 0
    assert (path.read_bytes() if path.exists() else None) == before


def test_file_objects_and_positions():
    buffer = io.BytesIO()
    with quibra.QuibraFile(buffer, "w") as f:
        assert f.write(b"abc") == 3
        assert f.write(memoryview(b"defg")) == 4
        assert f.write("\u00e9") == 2  # a str is written as UTF-8
        assert f.tell() == 9
        assert f.writable() and not f.readable() and not f.seekable()
    assert not buffer.closed  # a file object given is left open
    with quibra.QuibraFile(io.BytesIO(buffer.getvalue())) as f:
        assert f.readable() and f.seekable()
        assert f.read() == "abcdefg\u00e9".encode()


# --- incremental objects ---

@pytest.mark.parametrize("max_length", [0, 1, 5, 255, 256, 257, 1000, -1])
@pytest.mark.parametrize("feed", [1, 17, 4096])
def test_decompressor_max_length_is_exact(block_size, max_length, feed):
    block_size(256)
    data = english(60)
    packed = write_with_package(data) + b"after"
    d = quibra.QuibraDecompressor()
    out = []
    position = 0
    while not d.eof:
        if d.needs_input:
            assert position < len(packed), "needs input at the end of the file"
            chunk = packed[position:position + feed]
            position += feed
        else:
            chunk = b""
        got = d.decompress(chunk, max_length)
        if max_length >= 0:
            assert len(got) <= max_length
        if max_length == 0:
            assert got == b""
            max_length = 1000  # to get on
        out.append(got)
    assert b"".join(out) == data
    assert d.unused_data == packed[len(packed) - len(b"after"):position]
    assert not d.needs_input
    with pytest.raises(EOFError):
        d.decompress(b"x")


def test_decompressor_states():
    d = quibra.QuibraDecompressor()
    assert (d.eof, d.needs_input, d.unused_data) == (False, True, b"")
    packed = write_with_package(b"abc")
    assert packed[4] == 4  # one block: its text waits for the text's check, the file's last bytes
    assert d.decompress(packed[:-1]) == b""
    assert (d.eof, d.needs_input) == (False, True)  # a truncated file never ends
    assert d.decompress(packed[-1:] + write_with_package(b"next")) == b"abc"
    assert d.eof and d.unused_data == write_with_package(b"next")
    with pytest.raises(ValueError, match="^not in quibra format$"):
        quibra.QuibraDecompressor().decompress(b"plain text, not compressed")


def test_compressor_after_flush():
    c = quibra.QuibraCompressor()
    c.flush()
    with pytest.raises(ValueError):
        c.compress(b"more")
    with pytest.raises(ValueError):
        c.flush()


# --- one-shot streams with a cap ---

def test_capped_decoder_refuses_a_gigabyte_stream_within_the_cap():
    # Peak memory in a fresh process: the 1 GiB text is refused having set
    # aside at most the cap, 16 MiB (and nothing near a gigabyte).
    code = f"""
import resource, sys, quibra
stream = open({str(ROOT / 'tests' / 'data' / 'gigabyte.qbs')!r}, "rb").read()
quibra.decompress_bytes(b"", 0)  # the engine, built before measuring
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
try:
    quibra.decompress_bytes(stream, 16 << 20)
except ValueError as e:
    print(e)
print((resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) // 1024)
"""
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            env=dict(os.environ, PYTHONPATH=str(BUILD)), check=True)
    message, grown_mib = result.stdout.splitlines()
    assert message == f"text longer than the limit of {16 << 20} bytes"
    assert int(grown_mib) < 16 + 24
    assert len(GIGABYTE_STREAM) < 1000


@pytest.mark.parametrize("data", [
    b"", b"caf\xe9", bytes(range(256)) * 3, "na\u00efve text".encode(), b"\xff\xfe\x00 half \x80",
])
def test_capped_decoder_gives_any_bytes_back_exactly_up_to_the_cap(data):
    stream = quibra.compress(data)
    for argument in (stream, bytearray(stream), memoryview(stream)):
        assert quibra.decompress_bytes(argument, len(data)) == data
    assert quibra.decompress_bytes(stream, None) == data
    if data:
        with pytest.raises(ValueError, match="limit"):
            quibra.decompress_bytes(stream, len(data) - 1)


@pytest.mark.parametrize("call,error", [
    (lambda: quibra.decompress_bytes(b"\x05\x00\x01", 100), ValueError),  # damaged
    (lambda: quibra.decompress_bytes(b"", -2), ValueError),
    (lambda: quibra.decompress_bytes(b"", "5"), TypeError),
    (lambda: quibra.decompress_bytes(5, 5), TypeError),
    (lambda: quibra.QuibraCompressor().compress(5), TypeError),
    (lambda: quibra.QuibraCompressor().compress([b"a"]), TypeError),
    (lambda: quibra.QuibraDecompressor().decompress(None), TypeError),
    (lambda: quibra.QuibraDecompressor().decompress(b"", 1.0), TypeError),
    (lambda: quibra.QuibraCompressor(level=0), ValueError),
    (lambda: quibra.QuibraCompressor(level=True), TypeError),
    (lambda: quibra.QuibraCompressor(threads=-1), ValueError),
])
def test_wrong_arguments(call, error):
    with pytest.raises(error) as raised:
        call()
    if error is TypeError:
        assert any(name in str(raised.value) for name in ("data", "max_length", "level", "threads"))


# Streams whose sizes no memory holds: decompress says what it always said (the
# standard library's texts, pinned in test_module), the newer decoders say
# "corrupt stream".
@pytest.mark.parametrize("stream", [b"\x00\x05  ", b"\x00\x80\x80\x80\x80\x08", b"\x80\x80\x80\x80\x08\x00"])
@pytest.mark.parametrize("decoder", [
    lambda s: quibra.decompress_bytes(s, None),
    lambda s: quibra.decompress_bytes(s, 100),
    lambda s: quibra.Codec(level=1).decompress_bytes(s),
], ids=["decompress_bytes", "decompress_bytes capped", "Codec level 1"])
def test_new_decoders_say_corrupt_stream(stream, decoder):
    with pytest.raises(ValueError, match="^corrupt stream: "):
        decoder(stream)


# None is the package's one spelling of "no cap"; decompress_bytes and
# QuibraDecompressor also take -1, bz2's spelling, which they took first.
def no_cap_cases():
    text = b"No cap on this text at all.\n" * 40
    stream, packed = quibra.compress(text), write_with_package(text)
    codec = quibra.Codec()
    short = codec.compress(text)
    return text, {
        "decompress_bytes": lambda cap: quibra.decompress_bytes(stream, cap),
        "QuibraDecompressor": lambda cap: quibra.QuibraDecompressor().decompress(packed, cap),
        "Codec": lambda cap: codec.decompress_bytes(short, max_length=cap),
    }


@pytest.mark.parametrize("name,minus_one", [
    ("decompress_bytes", True), ("QuibraDecompressor", True), ("Codec", False)])
def test_one_spelling_of_no_cap(name, minus_one):
    text, decoders = no_cap_cases()
    decode = decoders[name]
    assert decode(None) == text
    if minus_one:
        assert decode(-1) == text
    else:
        with pytest.raises(ValueError, match="None"):
            decode(-1)
    with pytest.raises(ValueError, match=r"max_length must be None \(no cap\) or at least 0, not -2"):
        decode(-2)


def test_codec_gives_bytes_back_for_bytes():
    data = b"caf\xe9 \xff\xfe not UTF-8 at all"
    for codec in (quibra.Codec(), quibra.Codec(level=1)):
        stream = codec.compress(memoryview(data))
        assert codec.decompress_bytes(stream) == data
        assert codec.decompress_bytes(stream, max_length=len(data)) == data
        with pytest.raises(UnicodeDecodeError):
            codec.decompress(stream)


def test_every_argument_kind_is_taken():
    text = "Words, words, words.\n"
    packed = write_with_package(text.encode())
    for kind in (str, bytes, bytearray, memoryview):
        argument = text if kind is str else kind(text.encode())
        c = quibra.QuibraCompressor()
        assert c.compress(argument) + c.flush() == packed
    for kind in (bytes, bytearray, memoryview):
        assert quibra.QuibraDecompressor().decompress(kind(packed)) == text.encode()


def test_help_documents_every_public_name():
    assert quibra.__version__ == (ROOT / "VERSION").read_text().strip()
    for name in quibra.__all__:
        item = getattr(quibra, name)
        if name != "__version__":
            assert item.__doc__, name
        if isinstance(item, type):
            for member, value in vars(item).items():
                if not member.startswith("_"):
                    assert value.__doc__, f"{name}.{member}"
    from quibra import cluster
    for name in ("compress_file", "decompress_file", "compress_files", "compress_documents"):
        assert getattr(cluster, name).__doc__, name
    # A NamedTuple always has a generated docstring; its own says what the fields mean.
    assert not cluster.FileResult.__doc__.startswith("FileResult(")
    assert "QuibraFile" in subprocess.run(
        [sys.executable, "-c", "import quibra; help(quibra)"], capture_output=True, text=True,
        env=dict(os.environ, PYTHONPATH=str(BUILD), PAGER="cat")).stdout


def test_cluster_file_helpers_round_trip(tmp_path):
    from quibra import cluster
    text = b"A file compressed and restored by the helpers.\n" * 300
    (tmp_path / "a.txt").write_bytes(text)
    (tmp_path / "a.txt").chmod(0o640)
    packed = cluster.compress_file(str(tmp_path / "a.txt"))
    assert packed.target == str(tmp_path / "a.txt.qb")
    assert (tmp_path / "a.txt.qb").read_bytes() == write_with_package(text)
    (tmp_path / "a.txt").unlink()
    restored = cluster.decompress_file(packed.target)
    assert restored == (packed.target, str(tmp_path / "a.txt"), len(text), packed.compressed_size)
    assert (tmp_path / "a.txt").read_bytes() == text
    assert stat.S_IMODE((tmp_path / "a.txt").stat().st_mode) == stat.S_IMODE(os.stat(packed.target).st_mode)


@pytest.mark.parametrize("helper", ["compress_file", "decompress_file"])
def test_cluster_file_helpers_overwrite_only_when_told(tmp_path, helper):
    from quibra import cluster
    text = b"Old and new.\n" * 50
    (tmp_path / "f").write_bytes(text)
    cluster.compress_file(str(tmp_path / "f"))
    source, target = ("f", "f.qb") if helper == "compress_file" else ("f.qb", "f")
    (tmp_path / target).write_bytes(b"precious")
    with pytest.raises(FileExistsError):
        getattr(cluster, helper)(str(tmp_path / source))
    assert (tmp_path / target).read_bytes() == b"precious"
    getattr(cluster, helper)(str(tmp_path / source), overwrite=True)
    assert (tmp_path / target).read_bytes() != b"precious"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["f", "f.qb"]


def test_cluster_decompress_file_refusals_leave_nothing(tmp_path):
    from quibra import cluster
    (tmp_path / "f").write_bytes(b"Some text to damage.\n" * 80)
    cluster.compress_file(str(tmp_path / "f"), str(tmp_path / "g.qb"))
    with pytest.raises(ValueError, match="unknown suffix, expected .qb"):
        cluster.decompress_file(str(tmp_path / "f"))
    damaged = bytearray((tmp_path / "g.qb").read_bytes())
    damaged[-1] ^= 1  # the text's check
    (tmp_path / "g.qb").write_bytes(damaged)
    with pytest.raises(ValueError, match="damaged"):
        cluster.decompress_file(str(tmp_path / "g.qb"))
    assert sorted(p.name for p in tmp_path.iterdir()) == ["f", "g.qb"]
