"""The quibra command: round trips, pipes, threads, the file format's block cuts,
errors that leave nothing behind, inputs it must ignore, the attributes it keeps,
options, damage detection, -l and -t."""
import ctypes
import os
import pty
import random
import re
import stat
import struct
import subprocess
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest
from conftest import BUILD, ROOT

QUIBRA = BUILD / "src" / "cli" / "quibra"

pytestmark = pytest.mark.skipif(
    not QUIBRA.is_file(), reason=f"the quibra command is not built ({QUIBRA} missing)")

MAGIC = b"\xf5QB\n"


def run(*args, stdin=None, cwd=None, block_size=None, stdout=subprocess.PIPE):
    env = dict(os.environ)
    env.pop("QUIBRA_TEST_BLOCK_SIZE", None)
    if block_size is not None:
        env["QUIBRA_TEST_BLOCK_SIZE"] = str(block_size)
    # The timeout only keeps a command that blocks (on a FIFO, say) from hanging
    # the whole run; no test depends on how long anything takes.
    return subprocess.run([str(QUIBRA), *map(str, args)], input=stdin, cwd=cwd, env=env,
                          stdout=stdout, stderr=subprocess.PIPE, timeout=300)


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
    assert compressed[:4] == MAGIC and compressed[4] in (1, 2)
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
    assert block_sizes(run("-1", stdin=b"").stdout) == []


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


USAGE_ERRORS = {
    "missing input": (["missing"], "missing: No such file or directory"),
    "-o with two inputs": (["-o", "x", "a", "b"], "-o NAME takes exactly one input file"),
    "negative -T": (["-T", "-1", "a"], "-T -1: not a number of threads"),
    "-T not a number": (["-T", "two", "a"], "-T two: not a number of threads"),
    "-T fraction": (["-T", "1.5", "a"], "-T 1.5: not a number of threads"),
    "-T empty": (["-T", "", "a"], "-T : not a number of threads"),
    "-T without value": (["a", "-T"], "option -T needs a value"),
    "unknown short option": (["-x", "a"], "unknown option -x"),
    "unknown long option": (["--fast", "a"], "unknown option --fast"),
    "-c with -o": (["-c", "-o", "x", "a"], "-c and -o cannot be used together"),
    "-t with -l": (["-t", "-l", "a"], "-t and -l cannot be used together"),
    "-k with --rm": (["-k", "--rm", "a"], "-k and --rm cannot be used together"),
    "-o with -r": (["-r", "-o", "x", "a"], "-o and -r cannot be used together"),
    "--train without -o": (["--train", "a", "b"], "--train needs -o NAME"),
    "--train with -d": (["--train", "-d", "-o", "x", "a"], "--train and -d cannot be used together"),
    "--train with -c": (["--train", "-c", "a"], "--train and -c cannot be used together"),
    "--train without samples": (["--train", "-o", "x"], "--train needs sample files"),
    "--train, missing sample": (["--train", "-o", "x", "a", "missing"], "missing: cannot read"),
}


@pytest.mark.parametrize("args,message", USAGE_ERRORS.values(), ids=USAGE_ERRORS.keys())
def test_usage_errors(tmp_path, args, message):
    for name in ("a", "b"):
        (tmp_path / name).write_bytes(b"text\n")
    result = run(*args, cwd=tmp_path)
    assert result.returncode == 1
    lines = result.stderr.decode().splitlines()
    assert len(lines) == 1 and lines[0].startswith(f"quibra: {message}")
    assert files_in(tmp_path) == ["a", "b"]


def test_train_makes_the_dictionary_of_train_dictionary(tmp_path):
    import quibra
    samples = [f"Order {n}: {n % 5 + 1} boxes of tea to {city}, paid by card.".encode()
               for n, city in enumerate(["Leeds", "York", "Bath", "Hull"] * 10)]
    names = []
    for n, sample in enumerate(samples):
        (tmp_path / f"s{n}").write_bytes(sample)
        names.append(f"s{n}")
    result = run("--train", *names, "-o", "orders.dict", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    dictionary = (tmp_path / "orders.dict").read_bytes()
    assert dictionary == quibra.train_dictionary(samples)
    codec = quibra.Codec(dictionary=dictionary)
    text = "Order 77: 2 boxes of tea to Leeds, paid by card."
    assert codec.decompress(codec.compress(text)) == text


def make_input(directory, kind):
    """Makes the input `kind` in `directory` and returns its name."""
    target = directory / "text"
    target.write_bytes(b"Some text.\n")
    if kind == "fifo":
        os.mkfifo(directory / "fifo")
        return "fifo"
    if kind == "device":
        os.mknod(directory / "null", 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        return "null"
    if kind == "symlink":
        (directory / "link").symlink_to("text")
        return "link"
    if kind == "directory":
        (directory / "dir").mkdir()
        (directory / "dir" / "inner").write_bytes(b"inner\n")
        return "dir"
    if kind == "compressed":
        (directory / "text.qb").write_bytes(run(stdin=b"Some text.\n").stdout)
        return "text.qb"
    raise ValueError(kind)


def snapshot(directory):
    """Every entry under `directory` with its type and content, to show that
    nothing was created, removed or changed."""
    entries = {}
    for path in sorted(Path(directory).rglob("*")):
        info = path.lstat()
        content = path.read_bytes() if stat.S_ISREG(info.st_mode) else None
        entries[str(path.relative_to(directory))] = (stat.S_IFMT(info.st_mode), content)
    return entries


# (input kind, arguments before the name, words of the warning)
IGNORED_INPUTS = {
    "device": ("device", ["--rm"], "null: not a regular file -- ignored"),
    "device with -f": ("device", ["-f", "--rm"], "null: not a regular file -- ignored"),
    "device, decompress": ("device", ["-d", "--rm"], "null: not a regular file -- ignored"),
    "fifo, list": ("fifo", ["-l"], "fifo: not a regular file -- ignored"),
    "fifo": ("fifo", ["--rm"], "fifo: not a regular file -- ignored"),
    "fifo with -f": ("fifo", ["-f"], "fifo: not a regular file -- ignored"),
    "fifo, test": ("fifo", ["-t"], "fifo: not a regular file -- ignored"),
    "fifo, to stdout": ("fifo", ["-c"], "fifo: not a regular file -- ignored"),
    "symlink": ("symlink", ["--rm"], "link: symbolic link, not a regular file -- ignored (use -f to follow)"),
    "symlink, decompress": ("symlink", ["-d"], "link: symbolic link, not a regular file -- ignored (use -f to follow)"),
    "directory": ("directory", ["--rm"], "dir: is a directory -- ignored"),
    "already .qb": ("compressed", ["--rm"], "text.qb: already has .qb suffix -- unchanged"),
}


@pytest.mark.parametrize("kind,args,message", IGNORED_INPUTS.values(), ids=IGNORED_INPUTS.keys())
def test_inputs_that_are_ignored(tmp_path, kind, args, message):
    if kind == "device" and os.geteuid() != 0:
        pytest.skip("mknod needs root")
    name = make_input(tmp_path, kind)
    before = snapshot(tmp_path)
    result = run(*args, name, cwd=tmp_path)
    assert (result.returncode, result.stderr.decode()) == (2, f"quibra: {message}\n")
    assert result.stdout.splitlines()[1:] == []  # nothing, or -l's heading
    assert snapshot(tmp_path) == before
    # -q silences the warning, not the exit status.
    assert run("-q", *args, name, cwd=tmp_path).returncode == 2


def test_warning_beside_success_and_error(tmp_path):
    make_input(tmp_path, "fifo")
    warned = run("fifo", "text", cwd=tmp_path)
    assert warned.returncode == 2
    assert (tmp_path / "text.qb").is_file()
    failed = run("fifo", "missing", cwd=tmp_path)
    assert failed.returncode == 1
    assert b"not a regular file" in failed.stderr and b"missing: No such file" in failed.stderr


# (input kind, arguments, files afterwards, the output and what it must hold)
FORCED_INPUTS = {
    "symlink followed": ("symlink", ["-f"], ["link", "link.qb", "text"], "link.qb", b"Some text.\n"),
    # The link goes, the file it named stays.
    "symlink removed": ("symlink", ["-f", "--rm"], ["link.qb", "text"], "link.qb", b"Some text.\n"),
    ".qb compressed again": ("compressed", ["-f"], ["text", "text.qb", "text.qb.qb"], "text.qb.qb", None),
    ".qb to stdout": ("compressed", ["-c"], ["text", "text.qb"], None, None),
}


@pytest.mark.parametrize("kind,args,after,output,content", FORCED_INPUTS.values(),
                         ids=FORCED_INPUTS.keys())
def test_inputs_taken_when_asked(tmp_path, kind, args, after, output, content):
    name = make_input(tmp_path, kind)
    result = run(*args, name, cwd=tmp_path)
    assert (result.returncode, result.stderr) == (0, b"")
    assert files_in(tmp_path) == after
    packed = (tmp_path / output).read_bytes() if output else result.stdout
    expected = content if content is not None else (tmp_path / name).read_bytes()
    assert run("-d", stdin=packed).stdout == expected


def set_attributes(path, mode, mtime_ns, owner=None):
    if owner is not None:
        os.chown(path, owner, owner)
    os.chmod(path, mode)
    os.utime(path, ns=(mtime_ns - 10**9, mtime_ns))


def attributes(path):
    info = path.stat()
    return stat.S_IMODE(info.st_mode), info.st_mtime_ns, info.st_atime_ns, info.st_uid, info.st_gid


# (permission bits, modification time in ns, owner and group as root)
KEPT_ATTRIBUTES = {
    "rw-r-----": (0o640, 981_173_106_123_456_789, None),
    "read-only": (0o444, 1_500_000_000_000_000_001, None),
    "executable, old": (0o751, 86_400 * 10**9, None),
    "another owner": (0o600, 1_234_567_890_000_000_000, 4321),
}


@pytest.mark.parametrize("mode,mtime_ns,owner", KEPT_ATTRIBUTES.values(), ids=KEPT_ATTRIBUTES.keys())
def test_times_mode_and_owner_are_kept_both_ways(tmp_path, mode, mtime_ns, owner):
    if owner is not None and os.geteuid() != 0:
        pytest.skip("giving a file away needs root")
    data = english(30)
    source = tmp_path / "f"
    source.write_bytes(data)
    set_attributes(source, mode, mtime_ns, owner)
    expected = attributes(source)
    assert run("--rm", "f", cwd=tmp_path).returncode == 0
    assert attributes(tmp_path / "f.qb") == expected
    assert run("-d", "--rm", "f.qb", cwd=tmp_path).returncode == 0
    assert attributes(source) == expected
    assert source.read_bytes() == data


def test_output_from_standard_input_gets_the_umask_mode(tmp_path):
    saved = os.umask(0o027)
    try:
        assert run("-o", "out.qb", stdin=b"text\n", cwd=tmp_path).returncode == 0
    finally:
        os.umask(saved)
    assert stat.S_IMODE((tmp_path / "out.qb").stat().st_mode) == 0o640


def test_recursive(tmp_path):
    tree = {"d/a": english(5, seed=5), "d/sub/b": english(7, seed=6), "d/sub/deeper/c": b"c\n"}
    for name, data in tree.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_bytes(data)
    (tmp_path / "d" / "old.qb").write_bytes(run(stdin=b"old\n").stdout)
    assert run("-r", "d", cwd=tmp_path).returncode == 0
    # Names already ending in .qb are passed over without a word.
    assert snapshot(tmp_path / "d").keys() == {
        "a", "a.qb", "old.qb", "sub", "sub/b", "sub/b.qb", "sub/deeper", "sub/deeper/c",
        "sub/deeper/c.qb"}

    listed = run("-l", "-r", "d", cwd=tmp_path).stdout.decode().splitlines()
    assert [line.split()[-1] for line in listed] == [
        "name", "d/a.qb", "d/old.qb", "d/sub/b.qb", "d/sub/deeper/c.qb", "(totals)"]
    assert int(listed[-1].split()[1]) == sum(map(len, tree.values())) + len(b"old\n")

    for name in tree:
        (tmp_path / name).unlink()
    result = run("-d", "-r", "--rm", "d/", cwd=tmp_path)
    assert (result.returncode, result.stderr) == (0, b"")
    assert snapshot(tmp_path / "d").keys() == {"a", "old", "sub", "sub/b", "sub/deeper", "sub/deeper/c"}
    assert all((tmp_path / name).read_bytes() == data for name, data in tree.items())


def test_recursive_never_follows_links_inside_directories(tmp_path):
    (tmp_path / "d").mkdir()
    (tmp_path / "d" / "f").write_bytes(b"text\n")
    (tmp_path / "d" / "loop").symlink_to("..")
    (tmp_path / "d" / "link").symlink_to("f")
    result = run("-r", "-f", "d", cwd=tmp_path)
    assert result.returncode == 2
    assert result.stderr.decode().splitlines() == [
        "quibra: d/link: symbolic link, not a regular file -- ignored",
        "quibra: d/loop: symbolic link, not a regular file -- ignored"]
    assert files_in(tmp_path / "d") == ["f", "f.qb", "link", "loop"]


@pytest.mark.parametrize("threads", ["0", "1", "2", "100000", "99999999999999999999999"])
def test_any_thread_count_gives_the_same_file(threads):
    data = english(100)
    expected = run(stdin=data, block_size=300).stdout
    assert run("-T", threads, stdin=data, block_size=300).stdout == expected


def test_a_level_option_applies_to_named_files_too(tmp_path):
    data = english(30)
    (tmp_path / "f").write_bytes(data)
    assert run("-9", "-k", "f", cwd=tmp_path).returncode == 0
    assert (tmp_path / "f.qb").read_bytes() == run("--level", "2", stdin=data).stdout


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


def run_with_stdout_closed(*args, cwd):
    return subprocess.run([str(QUIBRA), *args], cwd=cwd, stderr=subprocess.PIPE, timeout=300,
                          preexec_fn=lambda: os.close(1))


@pytest.mark.parametrize("args", [["-c"], ["-d", "-c"]], ids=["compress", "decompress"])
@pytest.mark.parametrize("output,reason", [("full", "No space left on device"),
                                           ("closed", "Bad file descriptor")])
def test_a_failing_standard_output_is_one_error(tmp_path, args, output, reason):
    data = english(50)
    (tmp_path / "f").write_bytes(data)
    source = "f" if args == ["-c"] else "f.qb"
    if source == "f.qb":
        run("f", cwd=tmp_path)
    if output == "full":
        with open("/dev/full", "wb") as full:
            result = run(*args, source, cwd=tmp_path, stdout=full)
    else:
        result = run_with_stdout_closed(*args, source, cwd=tmp_path)
    assert result.returncode == 1
    assert result.stderr.decode().splitlines()[-1:] == [f"quibra: (stdout): {reason}"]
    assert result.stderr.decode().count("quibra:") == 1


@pytest.mark.parametrize("level", ["1", "2"])
def test_every_damaged_byte_is_detected(tmp_path, level):
    packed = run("--level", level, stdin=english(5), block_size=80).stdout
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
    assert lines[0].split() == ["compressed", "original", "ratio", "level", "version", "dictionary", "name"]
    assert lines[1].split() == [str(size), str(len(data)), f"{len(data) / size:.3f}", "2", "4", "-", "f.qb"]
    assert len(lines) == 2  # no totals for one file


def test_list_totals(tmp_path):
    sizes = {}
    for name, data in (("a", english(60)), ("b", english(30, seed=4)), ("c", b"")):
        (tmp_path / name).write_bytes(data)
        run(name, cwd=tmp_path)
        sizes[name] = ((tmp_path / f"{name}.qb").stat().st_size, len(data))
    result = run("-l", "a.qb", "missing.qb", "b.qb", "c.qb", cwd=tmp_path)
    assert result.returncode == 1  # the missing file is an error, the others are listed
    lines = [line.split() for line in result.stdout.decode().splitlines()]
    assert [line[-1] for line in lines] == ["name", "a.qb", "b.qb", "c.qb", "(totals)"]
    compressed, original = map(sum, zip(*sizes.values()))
    assert lines[-1] == [str(compressed), str(original), f"{original / compressed:.3f}", "2", "4", "-",
                         "(totals)"]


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
    for option in ("-h", "--help"):
        shown = run(option)
        assert (shown.returncode, shown.stderr) == (0, b"")
        assert shown.stdout.startswith(b"Usage: quibra ")
    for option in ("-V", "--version"):
        assert run(option).stdout == f"quibra {project_version()}\n".encode()


def project_version():
    return (ROOT / "VERSION").read_text().strip()


def option_names(text):
    return set(re.findall(r"(?<![\w-])(--?[A-Za-z][\w-]*|-[1-9])\b", text))


def test_manual_page_and_help_name_the_same_options():
    """quibra.1 is written by hand beside --help; this catches an option added to
    one and not the other."""
    help_options = option_names(run("--help").stdout.decode())
    page = (ROOT / "docs" / "quibra.1").read_text()
    page_options = option_names(page.replace("\\-", "-"))
    assert help_options >= {"-d", "-T", "--threads", "-r", "-V", "-1", "-9", "--rm"}
    assert help_options == page_options
    assert project_version() in page


def test_a_file_whose_size_changes_while_read_is_a_warning(tmp_path):
    # /proc files state a size of 0 and hold more: as a file grown while it
    # was read, which gzip reports the same way.
    source = Path("/proc/self/status")
    if not source.is_file():
        pytest.skip("no /proc")
    result = run("-c", source)
    assert result.returncode == 2
    assert result.stderr.decode().splitlines()[-1] == f"quibra: {source}: file size changed while compressing"
    assert b"Name:" in run("-d", stdin=result.stdout).stdout
    quiet = run("-q", "-c", source)
    assert (quiet.returncode, quiet.stderr.count(b"quibra:")) == (2, 0)
MOBY_DICK = ROOT / "samples" / "moby-dick.txt"


def run_with_terminal(args, cwd, block_size, stderr_is_terminal=True):
    """Runs the command with standard error on a pseudo-terminal (or a pipe) and
    standard output on a pipe; returns (exit status, stdout, what stderr got)."""
    # A redraw every 20 ms: several in the second or less these runs take.
    env = dict(os.environ, QUIBRA_TEST_BLOCK_SIZE=str(block_size), QUIBRA_TEST_PROGRESS_MS="20")
    controller, terminal = pty.openpty()
    try:
        process = subprocess.Popen([str(QUIBRA), *args], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE,
                                   stderr=terminal if stderr_is_terminal else subprocess.PIPE)
        os.close(terminal)
        terminal = None
        with ThreadPoolExecutor(max_workers=1) as pool:
            out = pool.submit(process.stdout.read)
            seen = b""
            if stderr_is_terminal:
                while True:
                    try:
                        piece = os.read(controller, 65536)
                    except OSError:  # EIO: the command closed the terminal
                        break
                    if not piece:
                        break
                    seen += piece
            else:
                seen = process.stderr.read()
            stdout = out.result(timeout=300)
        return process.wait(timeout=300), stdout, seen
    finally:
        if terminal is not None:
            os.close(terminal)
        os.close(controller)


# Moby-Dick twice (2.4 MB) at level 2 on one thread, in blocks of 64 KiB:
# dozens of blocks, and with a redraw every 20 ms several lines to show.
@pytest.mark.parametrize("direction", ["compress", "decompress"])
def test_progress_on_a_terminal(tmp_path, direction):
    text = MOBY_DICK.read_bytes() * 2
    (tmp_path / "f").write_bytes(text)
    (tmp_path / "f.qb").write_bytes(run(stdin=text, block_size=1 << 16).stdout)
    args = ["-c", "-T", "1", "f"] if direction == "compress" else ["-d", "-c", "-T", "1", "f.qb"]
    status, stdout, seen = run_with_terminal(args, tmp_path, 1 << 16)
    assert status == 0
    # Standard output holds the result alone.
    assert stdout == (text if direction == "decompress" else (tmp_path / "f.qb").read_bytes())
    # Each redraw goes back to the start of the line and erases it; the last
    # erases the line for good, and the report of the file follows.
    before, *lines, report = seen.split(b"\r\x1b[K")
    assert before == b"" and len(lines) >= 3, seen
    assert re.fullmatch(rb"f(\.qb)?: \d+ -> \d+ bytes, .* -> \(stdout\)\r\n", report), report
    if direction == "compress":
        pattern = rf"f: \d+(?:\.\d)? [KM]iB of {len(text) / 2**20:.1f} MiB \((\d+)%\), (ratio [\d.]+, )?[\d.]+ MiB/s"
    else:
        # Sizes below 1 MiB are shown in whole KiB, larger ones in MiB to a tenth.
        packed = (tmp_path / "f.qb").stat().st_size
        size = f"{packed / 2**20:.1f} MiB" if packed >= 2**20 else f"{round(packed / 1024)} KiB"
        pattern = rf"f\.qb: read \d+(?:\.\d)? [KM]iB of {size} \((\d+)%\), wrote [\d.]+ [KM]iB, [\d.]+ MiB/s"
    percents = []
    for line in lines:
        match = re.match(pattern, line.decode())
        assert match, line
        percents.append(int(match.group(1)))
    assert percents == sorted(percents) and percents[-1] > percents[0], percents
    assert any(line.endswith(b" left") for line in lines)


@pytest.mark.parametrize("args,terminal,shown", [
    ([], True, True),
    (["-q"], True, False),
    (["--no-progress"], True, False),
    ([], False, False),
    (["--progress"], False, True),
], ids=["terminal", "-q", "--no-progress", "no terminal", "--progress without a terminal"])
def test_when_progress_is_shown(tmp_path, args, terminal, shown):
    (tmp_path / "f").write_bytes(MOBY_DICK.read_bytes())
    status, stdout, seen = run_with_terminal([*args, "-c", "-T", "1", "f"], tmp_path, 1 << 16, terminal)
    assert status == 0 and stdout.startswith(MAGIC)
    assert (b"\x1b[K" in seen and b"MiB/s" in seen) == shown, seen


@pytest.mark.parametrize("args", [["-q", "--progress"], ["--progress", "--no-progress"]])
def test_progress_options_that_contradict(args):
    result = run(*args, stdin=b"x")
    assert result.returncode == 1
    assert result.stderr.decode().endswith("cannot be used together\n")


def test_default_level_beats_bzip2_on_english(tmp_path):
    """What a new user gets from a first `quibra FILE`: level 2, smaller than
    bzip2 -9 on a book (level 1 is not)."""
    text = MOBY_DICK.read_bytes()[:400_000]
    (tmp_path / "book.txt").write_bytes(text)
    assert run("book.txt", cwd=tmp_path).returncode == 0
    listed = run("-l", "book.txt.qb", cwd=tmp_path).stdout.decode().splitlines()[1].split()
    assert listed[3] == "2"
    bzip2 = subprocess.run(["bzip2", "-9", "-c"], input=text, capture_output=True, check=True).stdout
    assert (tmp_path / "book.txt.qb").stat().st_size < len(bzip2)


RANGE_TEXT = english(150, seed=7)


@pytest.fixture(scope="module")
def two_files_of_many_blocks():
    packed = run(stdin=RANGE_TEXT, block_size=700).stdout
    assert len(block_sizes(packed)) >= 6
    return packed + packed, RANGE_TEXT + RANGE_TEXT


@pytest.mark.parametrize("value", ["0:100", "1000:1050", "3000:9000", ":", "5000:", ":10",
                                   "99999999:", "500:100", "0:0"])
@pytest.mark.parametrize("source", ["file", "pipe"])
def test_range_extracts_those_bytes_of_the_text(tmp_path, two_files_of_many_blocks, value, source):
    packed, text = two_files_of_many_blocks
    start, end = (int(part) if part else None for part in value.split(":"))
    (tmp_path / "f.qb").write_bytes(packed)
    result = (run(f"--range={value}", "f.qb", cwd=tmp_path) if source == "file"
              else run("--range", value, stdin=packed))
    assert result.returncode == 0, result.stderr
    assert result.stdout == text[start:end]
    assert files_in(tmp_path) == ["f.qb"]  # to standard output, never in place of the text


def test_range_in_a_file_decodes_only_the_blocks_holding_it(tmp_path, two_files_of_many_blocks):
    # A damaged stream in the first block: a file read from its headers never
    # decodes it, a pipe has to read through it.
    packed, text = two_files_of_many_blocks
    damaged = packed[:30] + bytes([packed[30] ^ 1]) + packed[31:]
    (tmp_path / "f.qb").write_bytes(damaged)
    start = len(text) // 2 + 100
    from_file = run(f"--range={start}:{start + 50}", "f.qb", cwd=tmp_path)
    assert (from_file.returncode, from_file.stdout) == (0, text[start:start + 50])
    from_pipe = run(f"--range={start}:{start + 50}", stdin=damaged)
    assert from_pipe.returncode == 1
    assert b"damaged block 1 (checksum mismatch)" in from_pipe.stderr
    into_damage = run("--range=10:20", "f.qb", cwd=tmp_path)
    assert (into_damage.returncode, into_damage.stdout) == (1, b"")


@pytest.mark.parametrize("args,message", [
    (["--range=12"], "--range 12: not START:END in bytes"),
    (["--range=a:b"], "--range a:b: not START:END in bytes"),
    (["--range=-1:"], "--range -1:: not START:END in bytes"),
    (["--range=1:2", "-t"], "--range and -t cannot be used together"),
    (["--range=1:2", "-l"], "--range and -l cannot be used together"),
    (["--range=1:2", "--rm"], "--range and --rm cannot be used together"),
])
def test_range_usage_errors(args, message):
    result = run(*args, "x.qb")
    assert result.returncode == 1
    assert result.stderr.decode().strip() == f"quibra: {message}"
