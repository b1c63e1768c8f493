"""The quibra command: round trips, pipes, threads, the file format's block cuts,
errors that leave nothing behind, damage detection, -l and -t."""
import ctypes
import os
import pty
import random
import struct
import subprocess
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

from conftest import BUILD

QUIBRA = BUILD / "src" / "cli" / "quibra"

pytestmark = pytest.mark.skipif(
    not QUIBRA.is_file(), reason=f"the quibra command is not built ({QUIBRA} missing)")

MAGIC = b"\xf5QB\n"


def run(*args, stdin=None, cwd=None, block_size=None, stdout=subprocess.PIPE):
    env = dict(os.environ)
    env.pop("QUIBRA_TEST_BLOCK_SIZE", None)
    if block_size is not None:
        env["QUIBRA_TEST_BLOCK_SIZE"] = str(block_size)
    return subprocess.run([str(QUIBRA), *map(str, args)], input=stdin, cwd=cwd, env=env,
                          stdout=stdout, stderr=subprocess.PIPE)


def english(paragraphs, seed=1):
    rng = random.Random(seed)
    words = ("the cat sat on a mat while The Queen of Hearts said that Alice was not "
             "to be trusted, and nobody in the court could tell why; it rained.").split()
    lines = []
    for _ in range(paragraphs):
        sentence = " ".join(rng.choice(words) for _ in range(rng.randint(3, 14)))
        lines.append(sentence[0].upper() + sentence[1:] + ".\n")
        if rng.random() < 0.2:
            lines.append("\n")
    return "".join(lines).encode()


def binary(size, seed=2):
    rng = random.Random(seed)
    return bytes(range(256)) + bytes(rng.randrange(256) for _ in range(size))


def files_in(directory):
    return sorted(p.name for p in Path(directory).iterdir())


def split_blocks(compressed):
    """File header, [(block header, stream), ...], end marker with trailer, read by
    the documented layout from a file of one member."""
    assert compressed[:5] == MAGIC + b"\x01"
    pos, blocks = 5, []
    while struct.unpack_from("<I", compressed, pos)[0] != 0:
        stream_size = struct.unpack_from("<I", compressed, pos + 4)[0]
        blocks.append((compressed[pos:pos + 16], compressed[pos + 16:pos + 16 + stream_size]))
        pos += 16 + stream_size
    assert len(compressed) == pos + 32
    return compressed[:5], blocks, compressed[pos:]


def block_sizes(compressed):
    _, blocks, tail = split_blocks(compressed)
    sizes = [struct.unpack_from("<I", header)[0] for header, _ in blocks]
    assert struct.unpack_from("<Q", tail, 16)[0] == sum(sizes)
    return sizes


ROUND_TRIP_CASES = {
    "empty": (b"", None),
    "one byte": (b"a", None),
    "whitespace only": (b"  \n\t ", None),
    "text": (english(40), None),
    "text, many blocks": (english(200), 256),
    "no line feed, many blocks": (b"word " * 400, 100),
    "crlf and high bytes": ("caf\u00e9 na\u00efve \r\n\u2014 stra\u00dfe\r\n".encode() * 30, 64),
    "binary": (binary(3000), None),
    "binary, many blocks": (binary(3000), 500),
    "block size 1": (b"Hi there.\n", 1),
}


@pytest.mark.parametrize("data,block_size", ROUND_TRIP_CASES.values(), ids=ROUND_TRIP_CASES.keys())
def test_file_round_trip(tmp_path, data, block_size):
    (tmp_path / "f").write_bytes(data)
    assert run("f", cwd=tmp_path, block_size=block_size).returncode == 0
    assert files_in(tmp_path) == ["f", "f.qb"]  # the source is kept
    (tmp_path / "f").unlink()
    assert run("-d", "f.qb", cwd=tmp_path).returncode == 0
    assert files_in(tmp_path) == ["f", "f.qb"]
    assert (tmp_path / "f").read_bytes() == data


@pytest.mark.parametrize("data,block_size", ROUND_TRIP_CASES.values(), ids=ROUND_TRIP_CASES.keys())
def test_pipe_round_trip(data, block_size):
    packed = run(stdin=data, block_size=block_size)
    assert packed.returncode == 0
    assert packed.stdout.startswith(MAGIC)
    unpacked = run("-d", "-", stdin=packed.stdout)
    assert unpacked.returncode == 0
    assert unpacked.stdout == data


def test_blocks_are_cut_after_a_line_feed_near_the_limit():
    # Lines of 7 bytes and blocks of at most 321: the last line feed before the
    # limit is always within the final 1/32 (10 bytes), so every cut follows one.
    data = b"abcdef\n" * 300
    sizes = block_sizes(run(stdin=data, block_size=321).stdout)
    assert sum(sizes) == len(data)
    assert all(size <= 321 and size % 7 == 0 for size in sizes)
    assert len(sizes) == 7


def test_blocks_without_line_feed_are_cut_at_the_limit():
    sizes = block_sizes(run(stdin=b"x" * 1000, block_size=300).stdout)
    assert sizes == [300, 300, 300, 100]


def test_empty_input_has_no_blocks():
    assert block_sizes(run(stdin=b"").stdout) == []


def test_output_is_the_same_whatever_the_thread_count():
    data = english(300)
    outputs = {threads: run("-T", threads, stdin=data, block_size=200).stdout for threads in (1, 2, 5)}
    assert len(block_sizes(outputs[1])) > 10
    assert outputs[1] == outputs[2] == outputs[5]
    for threads in (1, 3):
        assert run("-d", "-T", threads, stdin=outputs[1]).stdout == data


def test_several_files_and_concatenated_output(tmp_path):
    a, b = english(20, seed=3), binary(500)
    (tmp_path / "a").write_bytes(a)
    (tmp_path / "b").write_bytes(b)
    assert run("a", "b", cwd=tmp_path).returncode == 0
    assert files_in(tmp_path) == ["a", "a.qb", "b", "b.qb"]
    joined = run("-c", "a", "b", cwd=tmp_path)
    assert joined.stdout == (tmp_path / "a.qb").read_bytes() + (tmp_path / "b.qb").read_bytes()
    assert run("-d", stdin=joined.stdout).stdout == a + b
    listed = run("-l", "-q", stdin=joined.stdout).stdout.split()
    assert listed[:2] == [str(len(joined.stdout)).encode(), str(len(a) + len(b)).encode()]


def test_rm_removes_the_source_only_after_success(tmp_path):
    data = english(10)
    (tmp_path / "f").write_bytes(data)
    assert run("--rm", "f", cwd=tmp_path).returncode == 0
    assert files_in(tmp_path) == ["f.qb"]
    assert run("-d", "--rm", "f.qb", cwd=tmp_path).returncode == 0
    assert files_in(tmp_path) == ["f"]
    assert (tmp_path / "f").read_bytes() == data


def test_device_output_is_written_in_place_and_keeps_the_source(tmp_path):
    (tmp_path / "f").write_bytes(b"text\n")
    assert run("--rm", "-o", "/dev/null", "f", cwd=tmp_path).returncode == 0
    assert Path("/dev/null").is_char_device()
    assert files_in(tmp_path) == ["f"]


def test_output_name_and_force(tmp_path):
    data = english(10)
    (tmp_path / "f").write_bytes(data)
    (tmp_path / "g.qb").write_bytes(b"old")
    refused = run("-o", "g.qb", "f", cwd=tmp_path)
    assert refused.returncode == 1
    assert b"g.qb: already exists" in refused.stderr
    assert (tmp_path / "g.qb").read_bytes() == b"old"
    assert run("-f", "-o", "g.qb", "f", cwd=tmp_path).returncode == 0
    assert run("-d", "-o", "restored", "g.qb", cwd=tmp_path).returncode == 0
    assert (tmp_path / "restored").read_bytes() == data
    assert files_in(tmp_path) == ["f", "g.qb", "restored"]


def damage(kind, packed):
    if kind == "truncated":
        return packed[: len(packed) // 2]
    if kind == "trailer missing":
        return packed[:-16]
    if kind == "extra data":
        return packed + b"junk"
    if kind == "byte flipped in a stream":
        return packed[:30] + bytes([packed[30] ^ 0x10]) + packed[31:]
    raise ValueError(kind)


# (what the input file holds, its name, extra arguments, words the message holds)
ERROR_CASES = {
    "not quibra": ("plain", "t.qb", [], "t.qb: not in quibra format"),
    "empty file": ("empty", "t.qb", [], "t.qb: not in quibra format"),
    "truncated": ("truncated", "t.qb", [], "t.qb: unexpected end of file"),
    "trailer missing": ("trailer missing", "t.qb", [], "t.qb: unexpected end of file"),
    "extra data": ("extra data", "t.qb", [], "t.qb: unexpected data after the end"),
    "damaged stream": ("byte flipped in a stream", "t.qb", [], "t.qb: damaged block"),
    "missing input": (None, "t.qb", [], "t.qb: No such file or directory"),
    "no .qb suffix": ("good", "t.txt", [], "t.txt: unknown suffix"),
    "output exists": ("good", "t.qb", ["existing"], "t: already exists"),
    "unwritable output": ("good", "t.qb", ["-o", "no/such/dir/t"], "no/such/dir/t: No such file"),
}


@pytest.mark.parametrize("content,name,extra,message", ERROR_CASES.values(), ids=ERROR_CASES.keys())
def test_decompression_errors_leave_nothing_behind(tmp_path, content, name, extra, message):
    packed = run(stdin=english(100), block_size=256).stdout
    contents = {"plain": b"just some text\n", "empty": b"", "good": packed}
    if content is not None:
        (tmp_path / name).write_bytes(contents[content] if content in contents
                                      else damage(content, packed))
    if extra == ["existing"]:
        (tmp_path / "t").write_bytes(b"keep me")
        extra = []
    before = files_in(tmp_path)
    result = run("-d", "--rm", *extra, name, cwd=tmp_path)
    assert result.returncode == 1
    assert message.encode() in result.stderr
    assert files_in(tmp_path) == before  # no partial output, and the source is still there
    if (tmp_path / "t").exists():
        assert (tmp_path / "t").read_bytes() == b"keep me"


@pytest.mark.parametrize("args,message", [
    (["missing"], "missing: No such file or directory"),
    (["."], ".: is a directory"),
    (["-o", "x", "a", "b"], "-o NAME takes exactly one input file"),
], ids=["missing input", "directory", "-o with two inputs"])
def test_compression_input_errors(tmp_path, args, message):
    for name in ("a", "b"):
        (tmp_path / name).write_bytes(b"text\n")
    result = run(*args, cwd=tmp_path)
    assert result.returncode == 1
    assert message.encode() in result.stderr
    assert files_in(tmp_path) == ["a", "b"]


@pytest.mark.parametrize("args,terminal_side", [([], "stdout"), (["-d"], "stdin")],
                         ids=["compressed data to a terminal", "compressed data from a terminal"])
def test_terminals_are_refused_without_force(args, terminal_side):
    controller, terminal = pty.openpty()
    try:
        ends = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, terminal_side: terminal}
        result = subprocess.run([str(QUIBRA), *args], stdin=ends["stdin"], stdout=ends["stdout"],
                                stderr=subprocess.PIPE, timeout=20)
    finally:
        os.close(terminal)
        os.close(controller)
    assert result.returncode == 1
    assert b"refusing to" in result.stderr and b"terminal" in result.stderr


def test_one_bad_file_does_not_stop_the_others(tmp_path):
    (tmp_path / "good").write_bytes(b"fine text\n")
    result = run("missing", "good", cwd=tmp_path)
    assert result.returncode == 1
    assert files_in(tmp_path) == ["good", "good.qb"]


@pytest.mark.parametrize("args", [["-c"], ["-d", "-c"]], ids=["compress", "decompress"])
def test_full_disk_on_standard_output(tmp_path, args):
    data = english(50)
    (tmp_path / "f").write_bytes(data)
    source = "f" if args == ["-c"] else "f.qb"
    if source == "f.qb":
        run("f", cwd=tmp_path)
    with open("/dev/full", "wb") as full:
        result = run(*args, source, cwd=tmp_path, stdout=full)
    assert result.returncode == 1
    assert b"(stdout): No space left on device" in result.stderr


def test_every_damaged_byte_is_detected(tmp_path):
    packed = run(stdin=english(5), block_size=80).stdout
    assert len(block_sizes(packed)) >= 3

    def check(position):
        damaged = bytearray(packed)
        damaged[position] ^= 1 << (position % 8)
        path = tmp_path / f"{position}.qb"
        path.write_bytes(damaged)
        result = run("-t", path)
        return position, result.returncode, f"{position}.qb: ".encode() in result.stderr

    with ThreadPoolExecutor(max_workers=4) as pool:
        for position, status, named in pool.map(check, range(len(packed))):
            assert status == 1 and named, f"flipped byte {position} of {len(packed)} went unnoticed"


def xxh32(data):
    library = ctypes.CDLL("libxxhash.so.0")
    library.XXH32.restype = ctypes.c_uint32
    library.XXH32.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint32]
    return library.XXH32(bytes(data), len(data), 0)


def block(original_size, stream):
    header = struct.pack("<III", original_size, len(stream), xxh32(stream))
    return header + struct.pack("<I", xxh32(header)) + stream


def swapped(blocks):
    return [b"".join(blocks[1]), b"".join(blocks[0]), *(b"".join(b) for b in blocks[2:])]


def noise_in_second(blocks):
    original_size = struct.unpack_from("<I", blocks[1][0])[0]
    return [b"".join(blocks[0]), block(original_size, bytes(range(7, 47))),
            *(b"".join(b) for b in blocks[2:])]


@pytest.mark.parametrize("rebuild,message", [
    # Well-formed blocks in the wrong order: only the trailer's XXH64 can tell.
    (swapped, "damaged file (checksum mismatch)"),
    # A stream of noise under correct checks reaches the decoder, on a worker thread.
    (noise_in_second, "damaged block 2"),
], ids=["blocks swapped", "noise stream"])
def test_damage_that_passes_the_block_checks(rebuild, message):
    # No line feeds: every block is cut at the limit, so all have the same size.
    text = english(40).replace(b"\n", b" ")
    head, blocks, tail = split_blocks(run(stdin=text, block_size=128).stdout)
    assert len(blocks) > 3
    damaged = head + b"".join(rebuild(blocks)) + tail
    result = run("-d", "-T", 2, stdin=damaged)
    assert result.returncode == 1
    assert message.encode() in result.stderr


def test_test_mode_writes_nothing(tmp_path):
    (tmp_path / "f.qb").write_bytes(run(stdin=english(30)).stdout)
    result = run("-t", "f.qb", cwd=tmp_path)
    assert result.returncode == 0
    assert result.stdout == b""
    assert files_in(tmp_path) == ["f.qb"]


def test_list(tmp_path):
    data = english(60)
    (tmp_path / "f").write_bytes(data)
    run("f", cwd=tmp_path)
    size = (tmp_path / "f.qb").stat().st_size
    lines = run("-l", "f.qb", cwd=tmp_path).stdout.decode().splitlines()
    assert lines[0].split() == ["compressed", "original", "ratio", "name"]
    assert lines[1].split() == [str(size), str(len(data)), f"{len(data) / size:.3f}", "f.qb"]


def test_list_rejects_a_truncated_file(tmp_path):
    (tmp_path / "f.qb").write_bytes(run(stdin=english(60), block_size=200).stdout[:-20])
    result = run("-l", "f.qb", cwd=tmp_path)
    assert result.returncode == 1
    assert b"f.qb: " in result.stderr


def test_verbose_reports_and_default_is_silent(tmp_path):
    (tmp_path / "f").write_bytes(english(10))
    silent = run("f", cwd=tmp_path)
    assert silent.returncode == 0
    assert silent.stderr == b""
    verbose = run("-v", "-f", "f", cwd=tmp_path)
    assert b"f: " in verbose.stderr and b"-> f.qb" in verbose.stderr


def test_help_and_version():
    assert b"Usage:" in run("-h").stdout
    assert run("--version").stdout.startswith(b"quibra ")
    assert run("--no-such-option").returncode == 1
